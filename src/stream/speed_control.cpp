/*
 * Turns speed commands into a level and holds pictures against it: command() picks or steps the
 * level, and admit() then decides on each picture as it comes. A step changes the quotas in place,
 * so it takes effect within the group under way.
 */
#include "stream/speed_control.h"

namespace kvd {
namespace {

/// The highest quotas short of all.
constexpr int kSomeP = 5;
constexpr int kSomeB = 2;

}  // namespace

/// Returns whether any quota is left. What the current group still had of it is forfeited.
bool SpeedControl::Quota::lower(int64_t highestCount) {
    if (count == kAll)
        count = highestCount;
    else if (count > 0)
        seen = count--;
    return count > 0;
}

void SpeedControl::setLevel(int highestType, int64_t pCount, int64_t bCount) {
    highestType_ = highestType;
    iSkip_ = 0;
    p_.count = pCount;
    b_.count = bCount;
}

void SpeedControl::fewer() {
    if (highestType_ == KVD_PICTURE_B) {
        if (!b_.lower(kSomeB)) setLevel(KVD_PICTURE_P, kSomeP, 0);
    } else if (highestType_ == KVD_PICTURE_P) {
        if (!p_.lower(kSomeP)) setLevel(KVD_PICTURE_I, 0, 0);
    } else {
        ++iSkip_;
    }
}

void SpeedControl::more() {
    if (highestType_ == KVD_PICTURE_I) {
        // From 3 this goes to 2. From 1 or 0 it moves on to one P picture per group, and
        // setLevel() clears the count, so -1 never stays.
        if (--iSkip_ <= 0) setLevel(KVD_PICTURE_P, 1, 0);
    } else if (highestType_ == KVD_PICTURE_P) {
        if (++p_.count >= kSomeP) setLevel(KVD_PICTURE_B, kAll, 1);
    } else {
        setLevel(KVD_PICTURE_B, kAll, kAll);
    }
}

Status SpeedControl::command(int command) {
    switch (command) {
        case KVD_SPEED_I_ONLY: setLevel(KVD_PICTURE_I, 0, 0); break;
        case KVD_SPEED_SOME_P: setLevel(KVD_PICTURE_P, kSomeP, 0); break;
        case KVD_SPEED_SOME_B: setLevel(KVD_PICTURE_B, kAll, kSomeB); break;
        case KVD_SPEED_ALL: setLevel(KVD_PICTURE_B, kAll, kAll); break;
        case KVD_SPEED_FEWER: fewer(); break;
        case KVD_SPEED_MORE: more(); break;
        default: return ERR_BAD_ARGUMENT;
    }
    return KVD_OK;
}

bool SpeedControl::admit(int pictureType) {
    switch (pictureType) {
        case KVD_PICTURE_I: p_.seen = b_.seen = 0; return iSeen_++ % (iSkip_ + 1) == 0;
        case KVD_PICTURE_P: b_.seen = 0; return p_.admit();
        case KVD_PICTURE_B: return b_.admit();
        default: return false;
    }
}

}  // namespace kvd
