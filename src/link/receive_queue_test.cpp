/*
 * Drives the queue with short strings and drains it through take_out(), checking which bytes
 * survive, in which order, and whether the flow is left held.
 */
#include "link/receive_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/serial_kit.h"

namespace penspool {
namespace {

// This overload hides the three-argument one from ordinary lookup; the call inside still finds it
// through the namespace of ReceiveQueue.
void take_in(ReceiveQueue& queue, const std::string& bytes) {
    take_in(queue, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string everything_queued(ReceiveQueue& queue) {
    std::string got;
    // Only -1 ends the loop, so a queued zero byte is kept.
    for (int b = take_out(queue); b >= 0; b = take_out(queue)) got += static_cast<char>(b);
    return got;
}

TEST(ReceiveQueueTest, XonAndXoffActOnTheFlowOnlyWhileOn) {
    // Named for the hold they cause: `on` is an XOFF and sets heldOff, `off` is an XON and clears
    // it.
    const std::string on = {static_cast<char>(XOFF)};
    const std::string off = {static_cast<char>(XON)};
    struct Case {
        bool xonXoff;
        std::string line;
        std::string queued;
        bool heldOff;
    };
    const std::vector<Case> cases = {
        {true, "ab" + on + "cd", "abcd", true},
        {true, "a" + on + "b" + off + "c", "abc", false},
        {true, off + on + on, "", true},
        {false, "a" + on + "b", "a" + on + "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xonXoff << " " << testing::PrintToString(c.line));
        ReceiveQueue queue;
        ASSERT_TRUE(make_receive_queue(queue, 64));
        queue.xonXoff = c.xonXoff;
        take_in(queue, c.line);
        EXPECT_EQ(queue.heldOff, c.heldOff);
        EXPECT_EQ(everything_queued(queue), c.queued);
    }
}

TEST(ReceiveQueueTest, AFullQueueKeepsTheFirstBytesInOrderAcrossItsEnd) {
    ReceiveQueue queue;
    ASSERT_TRUE(make_receive_queue(queue, 8));
    take_in(queue, "abcdef");
    EXPECT_EQ(take_out(queue), 'a');
    EXPECT_EQ(take_out(queue), 'b');
    // With head at 2 and four bytes queued, g and h fill slots 6 and 7, i and j go to 0 and 1.
    take_in(queue, "ghijklmn");  // room for four: the ring wraps, the rest is lost
    EXPECT_EQ(everything_queued(queue), "cdefghij");
    EXPECT_EQ(take_out(queue), -1);
    take_in(queue, "xy");
    clear_receive_queue(queue);
    EXPECT_EQ(take_out(queue), -1);
}

}  // namespace
}  // namespace penspool
