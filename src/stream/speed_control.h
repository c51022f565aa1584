// Playing faster by leaving pictures out.
#pragma once

#include <kvd/stream.h>

#include <cstdint>

#include "core/status.h"

namespace kvd {

/// Its levels run from every picture, through fewer B pictures after each anchor and fewer P pictures
/// after each I picture, to one I picture in two, three and so on.
class SpeedControl {
public:
    /// Takes a KVD_SPEED_* command.
    Status command(int command);

    /// Counts a frame, and tells whether it is to be decoded.
    bool admit(int pictureType);

    int highestType() const { return highestType_; }

    /// What the commands set, apart from the counts of the current group.
    struct Level {
        int highestType;
        int64_t iSkip;
        int64_t pCount;
        int64_t bCount;

        /// Whether every picture gets through, as in display order.
        bool passesEvery() const {
            return highestType == KVD_PICTURE_B && iSkip == 0 && pCount == kAll && bCount == kAll;
        }

        bool operator==(const Level&) const = default;
    };
    Level level() const { return {highestType_, iSkip_, p_.count, b_.count}; }

private:
    /// How many pictures of a type get through in a group, and how many the current group has had.
    struct Quota {
        int64_t count;
        int64_t seen = 0;

        bool admit() { return seen++ < count; }
        bool lower(int64_t highestCount);
    };

    static constexpr int64_t kAll = INT64_MAX;

    void setLevel(int highestType, int64_t pCount, int64_t bCount);
    void fewer();
    void more();

    int highestType_ = KVD_PICTURE_B;
    int64_t iSkip_ = 0;  ///< I pictures left out between two that get through
    int64_t iSeen_ = 0;
    Quota p_{kAll};
    Quota b_{kAll};
};

}  // namespace kvd
