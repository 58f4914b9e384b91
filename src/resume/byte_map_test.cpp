#include "resume/byte_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace penspool {
namespace {

// A send as the line sees it: 10 file bytes; a directive of 20 file bytes
// (10 to 29) sent as 12 bytes of other instructions; the file from 30 to 49;
// 3 bytes added between two frames at 50; then the file from 50 to 59.
ByteMap a_send() {
    ByteMap map;
    start_byte_map(map);
    map_file_bytes(map, 0, 4);
    map_file_bytes(map, 4, 6);  // extends the run before
    map_inserted_bytes(map, 10, 12, 20);
    map_file_bytes(map, 30, 20);
    map_inserted_bytes(map, 50, 3);
    map_file_bytes(map, 50, 10);
    return map;
}

TEST(ByteMap, AnswersTheFileOffsetOfALineCount) {
    const ByteMap map = a_send();
    EXPECT_EQ(map.runs.size(), 5u);
    EXPECT_EQ(map.lineBytes, 10 + 12 + 20 + 3 + 10);
    struct Case {
        std::int64_t line, atMost, atLeast;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},    {1, 1, 1},    {10, 10, 10},   // the file as it is
        {11, 10, 30}, {22, 10, 30},                 // inside the replacement and at its end
        {23, 31, 31}, {42, 50, 50},                 // the file after it
        {43, 50, 50}, {45, 50, 50},                 // the added bytes
        {46, 51, 51}, {55, 60, 60}, {999, 60, 60},  // the rest, and past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(file_offset_at_most(map, c.line), c.atMost);
        EXPECT_EQ(file_offset_at_least(map, c.line), c.atLeast);
        EXPECT_LE(file_offset_at_most(map, c.line), file_offset_at_least(map, c.line));
    }
}

TEST(ByteMap, StartsWhereTheFirstRunStartsAndKeepsNoEmptyRuns) {
    ByteMap map;
    start_byte_map(map);
    EXPECT_EQ(file_offset_at_most(map, 5), 0);
    map_file_bytes(map, 100, 0);
    map_inserted_bytes(map, 100, 0);
    EXPECT_TRUE(map.runs.empty());
    map_file_bytes(map, 100, 50);  // a send that goes on from file byte 100
    map_file_bytes(map, 200, 5);   // a skip in the file starts a new run
    EXPECT_EQ(map.runs.size(), 2u);
    EXPECT_EQ(file_offset_at_most(map, 0), 100);
    EXPECT_EQ(file_offset_at_most(map, 50), 150);
    EXPECT_EQ(file_offset_at_least(map, 51), 201);
}

}  // namespace
}  // namespace penspool
