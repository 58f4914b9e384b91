#include "testing/fake_kit.h"

#include <gtest/gtest.h>

namespace penspool {
namespace {

class FakeKitTest : public ::testing::Test {
  protected:
    void SetUp() override { previous = &use_fake_kit(); }
    void TearDown() override { install_serial_kit(*previous); }

    static void send_text(const std::string& text) {
        for (char c : text) ASSERT_GE(kit_send_byte(0, static_cast<std::uint8_t>(c)), 0);
    }
    static std::string read_all() {
        std::string text;
        for (std::int16_t b = kit_receive_byte(0); b >= 0; b = kit_receive_byte(0)) {
            text += static_cast<char>(b);
        }
        return text;
    }

    const SerialKit* previous = nullptr;
};

TEST_F(FakeKitTest, RepliesComeOnlyAfterTheirTrigger) {
    fake_kit_reply_after("OH;", "0,0,100,200\r");
    fake_kit_reply_after("OP;", "1,2,3,4\r");
    send_text("IN;O");
    EXPECT_EQ(read_all(), "");
    send_text("H;");
    EXPECT_EQ(read_all(), "0,0,100,200\r");
    send_text("OP;");
    EXPECT_EQ(read_all(), "1,2,3,4\r");
    EXPECT_EQ(fake_kit().received, "IN;OH;OP;");
}

TEST_F(FakeKitTest, ReplyAfterEmptyReceives) {
    fake_kit_reply_after_empty_receives(2, "A");
    EXPECT_EQ(kit_receive_byte(0), -1);
    EXPECT_EQ(kit_receive_byte(0), -1);
    EXPECT_EQ(kit_receive_byte(0), 'A');
}

TEST_F(FakeKitTest, RefusalScripts) {
    FakeKit& kit = fake_kit();
    kit.refuseNext = 2;
    EXPECT_EQ(kit_send_byte(0, 'a'), -1);
    EXPECT_EQ(kit_send_byte(0, 'a'), -1);
    EXPECT_EQ(kit_send_byte(0, 'a'), 0);
    kit.xoff = true;
    EXPECT_EQ(kit_send_byte(0, 'b'), -1);
    kit.xoff = false;
    ASSERT_EQ(kit_open_port(0, 1), 0);
    kit.cts = false;
    EXPECT_EQ(kit_send_byte(0, 'c'), -1);
    kit.cts = true;
    EXPECT_EQ(kit_send_byte(0, 'c'), 0);
    EXPECT_EQ(kit.received, "ac");
    EXPECT_EQ(kit.sendAttempts, 6);
    EXPECT_EQ(kit.refusals, 4);
}

TEST_F(FakeKitTest, ModemControlHoldsRepliesWhileDsrIsOff) {
    ASSERT_EQ(kit_open_port(0, 1), 0);
    fake_kit_reply("x");
    fake_kit().dsr = false;
    EXPECT_EQ(kit_receive_byte(0), -1);
    fake_kit().dsr = true;
    EXPECT_EQ(kit_receive_byte(0), 'x');
}

TEST_F(FakeKitTest, KeysReleasedByBytesAndPolls) {
    fake_kit_press_after_bytes(2, 'Q');
    fake_kit_press_after_polls(1, 'P');
    EXPECT_EQ(kit_key_waiting(), 0);  // the first poll finds nothing: 'P' is due now
    EXPECT_EQ(kit_key_waiting(), -1);
    EXPECT_EQ(kit_read_key(), 'P');
    send_text("ab");
    EXPECT_EQ(kit_key_waiting(), -1);
    EXPECT_EQ(kit_read_key(), 'Q');
    EXPECT_EQ(kit_key_waiting(), 0);
    EXPECT_EQ(kit_read_key(), 0);

    fake_kit_press_break();
    EXPECT_EQ(kit_key_waiting(), -1);
    EXPECT_EQ(kit_read_key(), 0);
    EXPECT_EQ(kit_break_pressed(), 1);
    EXPECT_EQ(kit_break_pressed(), 0);
}

TEST_F(FakeKitTest, SetUpCallsAnswerAsTheKitOrAsChosen) {
    EXPECT_EQ(kit_stop(), -1);
    EXPECT_EQ(kit_start(8), 0);
    EXPECT_EQ(kit_trap_break(), 1);
    EXPECT_EQ(kit_trap_break(), 2);
    EXPECT_EQ(kit_port_absent(1), 0);
    EXPECT_EQ(kit_port_absent(2), -1);
    EXPECT_EQ(kit_enable_xon_xoff(0, 50, 1000), -1);
    EXPECT_EQ(kit_open_port(0, 0), 0);
    EXPECT_EQ(kit_open_port(0, 0), -1);
    EXPECT_EQ(kit_enable_xon_xoff(0, 1000, 50), -3);
    EXPECT_EQ(kit_enable_xon_xoff(0, 50, 1000), 0);
    EXPECT_EQ(kit_enable_xon_xoff(0, 50, 1000), -2);
    EXPECT_EQ(kit_dtr(0, 2), 0);
    kit_dtr(0, 1);
    EXPECT_EQ(kit_dtr(0, 2), -1);
    EXPECT_EQ(kit_close_port(0), 0);
    EXPECT_EQ(kit_close_port(0), -1);
    EXPECT_EQ(kit_stop(), 0);

    FakeKit& kit = fake_kit();
    kit.startResult = -5;
    kit.trapBreakResult = 0;
    kit.portAbsentResult = 1;
    kit.openPortResult = -1;
    kit.enableXonXoffResult = -3;
    EXPECT_EQ(kit_start(8), -5);
    EXPECT_EQ(kit_trap_break(), 0);
    EXPECT_EQ(kit_port_absent(0), 1);
    EXPECT_EQ(kit_open_port(0, 0), -1);
    EXPECT_EQ(kit_enable_xon_xoff(0, 50, 1000), -3);
    EXPECT_EQ(kit.calls.front(), "kit_stop()");
    EXPECT_EQ(kit.calls[1], "kit_start(8)");
    EXPECT_EQ(fake_kit_call_count("kit_trap_break"), 3);
}

}  // namespace
}  // namespace penspool
