// The bits of a JPEG scan.
#pragma once

#include <cstdint>

#include "output/jpeg_tables.h"
#include "output/output_file.h"

namespace kvd {

/// Packs bits into a file's bytes, most significant first. A zero follows every 0xFF, lest it read as a
/// marker.
class JpegBitWriter {
public:
    explicit JpegBitWriter(OutputFile& file) : file_(file) {}

    /// Appends the low `count` bits of `value`, at most 16.
    void putBits(uint32_t value, int count) {
        pending_ = pending_ << count | (value & ((1U << count) - 1));
        pendingCount_ += count;
        while (pendingCount_ >= 8) {
            pendingCount_ -= 8;
            const auto byte = static_cast<uint8_t>(pending_ >> pendingCount_);
            file_.put(byte);
            if (byte == 0xFF) file_.put(0);
        }
    }

    void putHuffman(HuffmanCode code) { putBits(code.bits, code.length); }

    /// Fills the last byte with ones.
    void finish() { putBits(~0U, (8 - pendingCount_) % 8); }

private:
    OutputFile& file_;
    uint32_t pending_ = 0;  ///< its low `pendingCount_` bits are still to be written
    int pendingCount_ = 0;
};

}  // namespace kvd
