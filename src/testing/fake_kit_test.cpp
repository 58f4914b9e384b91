#include "testing/fake_kit.h"

#include <gtest/gtest.h>

// The fake's own rules that the tests of the program rely on without
// checking them: replies, refusals and keys come when their script says.
namespace penspool {
namespace {

// The shared fake, as a session made of the installed fake reaches it.
const KitInstance& onFake() {
    static const KitInstance instance(fake_serial_kit(), &fake_kit());
    return instance;
}

class FakeKitTest : public ::testing::Test {
  protected:
    void SetUp() override { previous = &use_fake_kit(); }
    void TearDown() override { install_serial_kit(*previous); }

    static void send_text(const std::string& text) {
        for (char c : text) ASSERT_GE(kit_send_byte(onFake(), 0, static_cast<std::uint8_t>(c)), 0);
    }
    static std::string read_all() {
        std::string text;
        for (std::int16_t b = kit_receive_byte(onFake(), 0); b >= 0;
             b = kit_receive_byte(onFake(), 0)) {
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
    EXPECT_EQ(kit_receive_byte(onFake(), 0), -1);
    EXPECT_EQ(kit_receive_byte(onFake(), 0), -1);
    EXPECT_EQ(kit_receive_byte(onFake(), 0), 'A');
}

TEST_F(FakeKitTest, RefusalScripts) {
    FakeKit& kit = fake_kit();
    kit.refuseNext = 2;
    EXPECT_EQ(kit_send_byte(onFake(), 0, 'a'), -1);
    EXPECT_EQ(kit_send_byte(onFake(), 0, 'a'), -1);
    EXPECT_EQ(kit_send_byte(onFake(), 0, 'a'), 0);
    kit.xoff = true;
    EXPECT_EQ(kit_send_byte(onFake(), 0, 'b'), -1);
    kit.xoff = false;
    EXPECT_EQ(kit_send_byte(onFake(), 0, 'c'), 0);
    EXPECT_EQ(kit.received, "ac");
    EXPECT_EQ(kit.sendAttempts, 5);
    EXPECT_EQ(kit.refusals, 3);
}

TEST_F(FakeKitTest, KeysReleasedByBytesAndPolls) {
    fake_kit_press_after_bytes(2, 'Q');
    fake_kit_press_after_polls(1, 'P');
    EXPECT_EQ(kit_key_waiting(onFake()), 0);  // the first poll finds nothing: 'P' is due now
    EXPECT_EQ(kit_key_waiting(onFake()), -1);
    EXPECT_EQ(kit_read_key(onFake()), 'P');
    send_text("ab");
    EXPECT_EQ(kit_key_waiting(onFake()), -1);
    EXPECT_EQ(kit_read_key(onFake()), 'Q');
    EXPECT_EQ(kit_key_waiting(onFake()), 0);
    EXPECT_EQ(kit_read_key(onFake()), 0);

    fake_kit_press_break();
    EXPECT_EQ(kit_key_waiting(onFake()), -1);
    EXPECT_EQ(kit_read_key(onFake()), 0);
    EXPECT_EQ(kit_break_pressed(onFake()), 1);
    EXPECT_EQ(kit_break_pressed(onFake()), 0);
}

TEST_F(FakeKitTest, EachInstanceIsAPlotterOfItsOwn) {
    FakeKit first;
    FakeKit second;
    const KitInstance one(fake_serial_kit(), &first);
    const KitInstance two(fake_serial_kit(), &second);
    ASSERT_EQ(kit_send_byte(one, 0, 'a'), 0);
    ASSERT_EQ(kit_send_byte(two, 0, 'b'), 0);
    ASSERT_EQ(kit_send_byte(onFake(), 0, 'c'), 0);
    EXPECT_EQ(first.received, "a");
    EXPECT_EQ(second.received, "b");
    EXPECT_EQ(fake_kit().received, "c");
}

}  // namespace
}  // namespace penspool
