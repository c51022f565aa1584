/*
 * Checks that a stream's parameter setters accept, refuse and store values, and that the getters
 * report what is in force. Each test works on a stream built from no bytes, or on one it makes per
 * table row, so no picture is needed. Within a test the calls build on the state that earlier ones
 * left, so their order matters. A refused call must leave the former value standing, which the
 * tests check by reading it back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

TEST(Parameters, TakeTheirValuesAndRefuseAllOthers) {
    const struct {
        int32_t (*set)(VideoStream*, int32_t);
        int32_t (*get)(VideoStream*, int32_t*);
        std::vector<int32_t> accepted;  // the default first
    } parameters[] = {{kvdSetVideoSP_ReduceCoefficient, kvdGetVideoSP_ReduceCoefficient, {1, 2, 4, 8}},
                      {kvdSetVideoSP_Precision, kvdGetVideoSP_Precision, {2, 1}},
                      {kvdSetVideoSP_FrameTypesToProcess, kvdGetVideoSP_FrameTypesToProcess, {3, 1, 2}},
                      {kvdSetVideoSP_Prescan, kvdGetVideoSP_Prescan, {0, 1}},
                      {kvdSetVideoSP_PrescanEdit, kvdGetVideoSP_Prescan, {0, 1}},
                      {kvdSetVideoWorkMode, kvdGetVideoWorkMode, {0, 1, 2}}};
    for (const auto& parameter : parameters) {
        // The row's index tells failures apart, since function pointers print no useful name.
        SCOPED_TRACE(&parameter - parameters);
        TestStream stream(Bytes{});
        EXPECT_EQ(parameter.get(stream, nullptr), ERR_BAD_ARGUMENT);
        int32_t inForce = parameter.accepted[0];
        // The sweep starts at -1, which no row accepts, so the first read checks the default. For
        // precision the reads are 2 after -1 and 0, 1 after 1, and 2 from there on.
        for (int32_t value = -1; value <= 16; ++value) {
            const bool accepted = std::ranges::count(parameter.accepted, value) != 0;
            EXPECT_EQ(parameter.set(stream, value), accepted ? KVD_OK : ERR_BAD_ARGUMENT) << value;
            if (accepted) inForce = value;
            // No row accepts -1, so a getter that writes nothing fails the comparison below.
            int32_t read = -1;
            EXPECT_EQ(parameter.get(stream, &read), KVD_OK);
            EXPECT_EQ(read, inForce);
        }
    }
}

TEST(Parameters, ReducedSizesExcludeFloatingPointAndTheEighthWarnsOfMissingEvents) {
    TestStream stream(Bytes{});
    EXPECT_EQ(kvdSetVideoSP_Precision(stream, KVD_PRECISION_FLOAT), KVD_OK);
    EXPECT_EQ(kvdSetVideoSP_ReduceCoefficient(stream, 4), ERR_BAD_ARGUMENT);
    // Without this return to integer precision the reduction by 8 below would be refused too.
    EXPECT_EQ(kvdSetVideoSP_Precision(stream, KVD_PRECISION_INTEGER), KVD_OK);
    EXPECT_EQ(kvdSetVideoUserCallback(
                  stream, [](const CallbackRecord*) { return 0; }, nullptr),
              KVD_OK);
    // The status is a warning: the value takes hold, as the refusal of floating point on the next
    // line shows.
    EXPECT_EQ(kvdSetVideoSP_ReduceCoefficient(stream, 8), ERR_CALLBACK_REDUCE);
    EXPECT_EQ(kvdSetVideoSP_Precision(stream, KVD_PRECISION_FLOAT), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdSetVideoSP_Precision(stream, KVD_PRECISION_INTEGER), KVD_OK);
    EXPECT_EQ(kvdSetVideoSP_Prescan(stream, 1), KVD_OK);
    EXPECT_EQ(kvdSetVideoFrameBufferSize(stream, 1, 1), ERR_CALLBACK_REDUCE);
    EXPECT_EQ(kvdSetVideoUserCallback(stream, nullptr, nullptr), KVD_OK);
}

TEST(Parameters, FlagsAndFormatsReadBack) {
    TestStream stream(Bytes{});
    const auto read = [&](int32_t (*get)(VideoStream*, uint32_t*)) {
        uint32_t value = 0;
        get(stream, &value);
        return value;
    };
    EXPECT_EQ(read(kvdGetVideoSP_Flags), KVD_FLAG_QUEUE_RESET_ON_SEEK);
    kvdSetVideoSP_Flags(stream, ~0U);
    // Bits outside the two lowest are dropped without an error.
    EXPECT_EQ(read(kvdGetVideoSP_Flags), 3U);

    constexpr uint32_t kLowerCase = KVD_FOURCC('y', 'v', '1', '2');
    EXPECT_EQ(kvdSetVideoConversionType(stream, KVD_FOURCC('U', 'y', 'v', 'y')), ERR_BAD_ARGUMENT);
    EXPECT_EQ(read(kvdGetVideoConversionType), uint32_t{KVD_FORMAT_YUY2});
    EXPECT_EQ(kvdSetVideoConversionType(stream, kLowerCase), KVD_OK);
    // The code reads back in the case it was given, not folded to capitals.
    EXPECT_EQ(read(kvdGetVideoConversionType), kLowerCase);
}

TEST(Parameters, AFrameListMustRiseFromOne) {
    TestStream stream(Bytes{});
    // In {5, 0} the zero also breaks the order, but the range error wins.
    const std::pair<std::vector<int32_t>, int32_t> cases[] = {{{1, 5, 9}, KVD_OK},
                                                              {{1, 5, 5}, ERR_FRAMELIST_ORDER},
                                                              {{5, 3}, ERR_FRAMELIST_ORDER},
                                                              {{5, 0}, ERR_BAD_ARGUMENT},
                                                              {{}, ERR_BAD_ARGUMENT}};
    for (const auto& [list, status] : cases)
        EXPECT_EQ(kvdSetVideoSP_FrameList(stream, list.data(), static_cast<int32_t>(list.size())), status);
    const int32_t* numbers = nullptr;
    int32_t count = 0;
    EXPECT_EQ(kvdGetVideoSP_FrameList(stream, &numbers, &count), KVD_OK);
    // The getter returns the caller's own array, not a copy, so that array must outlive its use by
    // the stream. The four refused lists have not replaced it.
    EXPECT_EQ(numbers, cases[0].first.data());
    EXPECT_EQ(count, 3);
}

TEST(Parameters, CallsForOtherCodecsAndThreadsAreRefused) {
    TestStream stream(Bytes{});
    int32_t value = 0;
    EXPECT_EQ(kvdSetVideoSP_Threads(nullptr, 2), ERR_NOT_SUPPORTED);
    EXPECT_EQ(kvdGetVideoSP_Threads(nullptr, &value), ERR_NOT_SUPPORTED);
    // The getter still writes a count of one while it answers that threads are not supported.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(kvdSetVideoSP_VOPTypesToProcess(stream, 1), ERR_VOP_NOT_SUPPORTED);
    EXPECT_EQ(kvdGetVideoSP_VOPTypesToProcess(stream, &value), ERR_VOP_NOT_SUPPORTED);
    EXPECT_EQ(kvdGetNextFAPSegment(stream, nullptr), ERR_WRONG_STREAM_KIND);

    const VersionInfo* version = nullptr;
    ASSERT_EQ(kvdGetVideoLibraryVersion(&version), KVD_OK);
    EXPECT_EQ(version->version * 100 + version->revision, 175U);
    EXPECT_STREQ(version->code, "Q4");
}

}  // namespace
}  // namespace kvd::test
