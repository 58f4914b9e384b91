#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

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
        keys_stop();
        install_video_services(*previousVideo);
    }
    const VideoServices* previousVideo = nullptr;
};

TEST_F(KitKeysTest, CtrlBreakWakesAWaitAndQueuesAKeyOfCodeZero) {
    ASSERT_EQ(keys_trap_break(), 1);
    const KeyWatch watch = key_watch();
    ASSERT_GE(watch.breakWake, 0);
    EXPECT_FALSE(readable(watch.breakWake));
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(readable(watch.breakWake));
    EXPECT_TRUE(key_waiting_now());
    // The wait that saw it takes the wake-up, so the next wait blocks again.
    EXPECT_TRUE(keys_after_wait(KeyWake{.breakWake = true}));
    EXPECT_FALSE(readable(watch.breakWake));
    EXPECT_EQ(keys_read_key(0), 0);
    EXPECT_FALSE(key_waiting_now());
    EXPECT_EQ(keys_break_pressed(), 1);
    EXPECT_EQ(keys_break_pressed(), 0);
    keys_stop();
    EXPECT_EQ(key_watch().breakWake, -1);
}

TEST_F(KitKeysTest, AKeyThatCameWhileTheKitWaitedHoldsTheSendsUntilItIsRead) {
    EXPECT_FALSE(key_came_while_waiting());
    EXPECT_FALSE(keys_after_wait(KeyWake{}));  // a wait that saw nothing does not look
    push_key('q');
    EXPECT_TRUE(keys_after_wait(KeyWake{.terminal = true}));
    EXPECT_TRUE(key_came());
    EXPECT_TRUE(key_came_while_waiting());
    EXPECT_EQ(keys_read_key(0), 'q');
    EXPECT_FALSE(key_came());
    EXPECT_FALSE(key_came_while_waiting());
}

}  // namespace
}  // namespace penspool
