#include "stream/index_file.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

#include "output/output_file.h"

namespace kvd {
namespace {

/// What ties a file to the format and to its source.
struct Signature {
    std::array<char, 16> magic{"VIDX ver.0.1.03"};
    std::array<uint8_t, 8> identity{};
    SourceLength length{};

    bool operator==(const Signature&) const = default;
};

constexpr int64_t kHeaderBytes = 72;
constexpr int64_t kEntryBytes = 64;
constexpr int32_t kLongestSide = 16383;
static_assert(sizeof(Signature) + sizeof(IndexSummary) == kHeaderBytes);
static_assert(std::endian::native == std::endian::little);

Status askSignature(const Source& source, Signature& signature) {
    if (const Status status = source.getInfo(SRC_INFO_LENGTH, signature.length.data())) return status;
    return source.getInfo(SRC_INFO_IDENTITY, signature.identity.data());
}

/// Calls `transfer` with every value of the file's arrays, in the file's order.
template <class Entries, class Numbers, class Transfer>
void forEachValue(Entries&& entries, Numbers&& displayNumbers, Transfer&& transfer) {
    for (const auto position : {&RestartPoint::sequenceHeader, &RestartPoint::quantMatrix,
                                &RestartPoint::picture, &RestartPoint::gop})
        for (auto& entry : entries) transfer(entry.*position);
    for (auto& number : displayNumbers) transfer(number);
    for (auto& entry : entries) transfer(entry.streamNumber);
    for (auto& entry : entries) transfer(entry.time);
}

/// A file being read. It remembers a short read.
class InputFile {
public:
    explicit InputFile(const char* path) : file_(std::fopen(path, "rb")) {}

    bool isOpen() const { return file_ != nullptr; }
    bool failed() const { return failed_; }

    /// In bytes, or negative. Reading goes on at the beginning.
    int64_t measure() {
        const int64_t length = std::fseek(file_.get(), 0, SEEK_END) == 0 ? std::ftell(file_.get()) : -1;
        return std::fseek(file_.get(), 0, SEEK_SET) == 0 ? length : -1;
    }

    template <class Value>
    void read(Value& value) {
        failed_ = failed_ || std::fread(&value, sizeof value, 1, file_.get()) != 1;
    }

private:
    FileHandle file_;
    bool failed_ = false;
};

/// An index without an I picture has nowhere to restart, so no seek could use it: a file of one is taken
/// for a damaged one.
bool isPlausible(const IndexSummary& summary, int64_t fileLength) {
    const auto within = [](int32_t value, int32_t least, int32_t most) {
        return least <= value && value <= most;
    };
    return summary.totalPictures == toFrameCount(summary.totalPictures) &&
           within(summary.entryCount, 1, summary.totalPictures) &&
           fileLength == kHeaderBytes + summary.entryCount * kEntryBytes &&
           within(summary.mpegVersion, KVD_MPEG_1, KVD_MPEG_2) && within(summary.width, 1, kLongestSide) &&
           within(summary.height, 1, kLongestSide) &&
           within(summary.chromaFormat, KVD_CHROMA_420, KVD_CHROMA_444) &&
           std::isfinite(summary.framesPerSecond) && summary.framesPerSecond > 0;
}

/// Whether each I picture is shown no earlier than it is coded, and before the next one is coded. The
/// searches in a table and the steps back through it rely on that.
bool numbersAreInOrder(std::span<const RestartPoint> entries, std::span<const int32_t> displayNumbers,
                       int32_t totalPictures) {
    int32_t shownLast = 0;
    for (size_t entry = 0; entry < entries.size(); ++entry) {
        const int32_t streamNumber = entries[entry].streamNumber;
        if (streamNumber <= shownLast || displayNumbers[entry] < streamNumber) return false;
        shownLast = displayNumbers[entry];
    }
    return shownLast <= totalPictures;
}

Status readTable(InputFile& file, const Signature& expected, IndexTable& table) {
    const int64_t length = file.measure();
    Signature signature;
    IndexSummary summary;
    file.read(signature);
    file.read(summary);
    if (file.failed() || signature != expected || !isPlausible(summary, length)) return ERR_INDEX_INVALID;

    std::vector<RestartPoint> entries;
    std::vector<int32_t> displayNumbers;
    const Status status = tryToGrow([&] {
        entries.resize(summary.entryCount);
        displayNumbers.resize(summary.entryCount);
    });
    if (status != KVD_OK) return status;
    forEachValue(entries, displayNumbers, [&](auto& value) { file.read(value); });
    if (file.failed() || !numbersAreInOrder(entries, displayNumbers, summary.totalPictures))
        return ERR_INDEX_INVALID;

    const SourcePlace sourceEnd{.rate = 1.0, .length = byteCount(expected.length)};
    table.replaceBy(IndexTable(summary, std::move(entries), std::move(displayNumbers), sourceEnd));
    return KVD_OK;
}

}  // namespace

Status idxWriteIndexFile(const IndexTable& table, const Source& source, const char* path) {
    if (!table.valid()) return ERR_NOT_INDEXED;
    Signature signature;
    if (const Status status = askSignature(source, signature)) return status;

    OutputFile file;
    if (!file.open(path)) return ERR_INDEX_WRITE;
    const auto write = [&](const auto& value) { file.write(&value, sizeof value); };
    write(signature);
    write(table.summary());
    forEachValue(table.entries(), table.displayNumbers(), write);
    return file.close() ? KVD_OK : ERR_INDEX_WRITE;
}

Status idxReadIndexFile(IndexTable& table, const Source& source, const char* path) {
    Signature signature;
    if (const Status status = askSignature(source, signature)) return status;

    InputFile file(path);
    if (!file.isOpen()) return ERR_INDEX_OPEN;
    const Status status = readTable(file, signature, table);
    if (status == ERR_INDEX_INVALID) table = {};
    return status;
}

}  // namespace kvd
