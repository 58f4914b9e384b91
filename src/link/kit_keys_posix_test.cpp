#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <cstdlib>

#include "console/video.h"
#include "link/kit_keys.h"
#include "testing/memory_screen.h"

namespace penspool {
namespace {

bool readable(int fd) {
    pollfd pfd{.fd = fd, .events = POLLIN, .revents = 0};
    return poll(&pfd, 1, 0) == 1;
}

class KitKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_memory_screen();
        previousVideo = &install_video_services(memory_video_services());
    }
    void TearDown() override {
        keys_stop(keys);
        install_video_services(*previousVideo);
    }
    const VideoServices* previousVideo = nullptr;
    KeyState keys;
};

TEST_F(KitKeysTest, CtrlBreakWakesAWaitAndQueuesAKeyOfCodeZero) {
    ASSERT_EQ(keys_trap_break(keys), 1);
    const KeyWatch watch = key_watch(keys);
    ASSERT_GE(watch.breakWake, 0);
    EXPECT_FALSE(readable(watch.breakWake));
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(readable(watch.breakWake));
    EXPECT_TRUE(key_waiting_now(keys));
    // The wait that saw it takes the wake-up, so the next wait blocks again.
    EXPECT_TRUE(keys_after_wait(keys, KeyWake{.breakWake = true}));
    EXPECT_FALSE(readable(watch.breakWake));
    EXPECT_EQ(keys_read_key(keys, 0), 0);
    EXPECT_FALSE(key_waiting_now(keys));
    EXPECT_EQ(keys_break_pressed(), 1);
    EXPECT_EQ(keys_break_pressed(), 0);
    keys_stop(keys);
    EXPECT_EQ(key_watch(keys).breakWake, -1);
}

TEST_F(KitKeysTest, AKeyThatCameWhileTheKitWaitedHoldsTheSendsUntilItIsRead) {
    EXPECT_FALSE(key_came_while_waiting(keys));
    EXPECT_FALSE(keys_after_wait(keys, KeyWake{}));  // a wait that saw nothing does not look
    push_key('q');
    EXPECT_TRUE(keys_after_wait(keys, KeyWake{.terminal = true}));
    EXPECT_TRUE(key_came(keys));
    EXPECT_TRUE(key_came_while_waiting(keys));
    EXPECT_EQ(keys_read_key(keys, 0), 'q');
    EXPECT_FALSE(key_came(keys));
    EXPECT_FALSE(key_came_while_waiting(keys));
}

// A process whose signals are another's (the printer application) keeps
// its own SIGINT handler while a kit traps Ctrl-Break; the trap still
// counts. Run in a child, since the choice lasts for the process.
void own_interrupt(int) {}

TEST(KitKeysLeftAloneTest, ATrapLeavesTheProcesssInterruptHandlerInPlace) {
    EXPECT_EXIT(
        {
            struct sigaction own {};
            own.sa_handler = own_interrupt;
            sigaction(SIGINT, &own, nullptr);
            keys_leave_break_alone();
            KeyState keys;
            const bool counted = keys_trap_break(keys) == 1;
            struct sigaction now {};
            sigaction(SIGINT, nullptr, &now);
            const bool left = now.sa_handler == own_interrupt;
            keys_stop(keys);
            sigaction(SIGINT, nullptr, &now);
            std::_Exit(counted && left && now.sa_handler == own_interrupt ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace penspool
