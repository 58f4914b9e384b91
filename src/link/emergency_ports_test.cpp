#include "link/emergency_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/pty_pair.h"
#include "testing/scoped_temp_dir.h"

// The emergency close of every port the process holds: the table's slots
// are armed as ports open, and one walk gives each tty its settings back,
// closes it and removes its lock file, and leaves alone what was closed.
namespace penspool {
namespace {

bool open_descriptor(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// One pty whose slave is armed in a slot with the speed it is to get back,
// after the slave was set to another, and a lock file holding `text`.
struct ArmedTty {
    PtyPair pty = open_pty_pair();
    int slot = take_emergency_slot();
    LockFile lock;

    ArmedTty(const std::string& lockPath, const std::string& text) {
        termios saved{};
        tcgetattr(pty.slave, &saved);
        cfsetospeed(&saved, B1200);
        termios other = saved;
        cfsetospeed(&other, B9600);
        tcsetattr(pty.slave, TCSANOW, &other);
        std::ofstream(lockPath) << text;
        lock.path = lockPath.c_str();
        lock.text = text.c_str();
        hold_emergency_lock(slot, lock);
        arm_emergency_tty(slot, pty.slave, saved);
    }
    ~ArmedTty() {
        give_back_emergency_slot(slot);
        if (open_descriptor(pty.slave))
            close(pty.slave);
        pty.slave = -1;
        close_pty_pair(pty);
    }
};

TEST(EmergencyPortsTest, OneWalkClosesEveryArmedPortAndRemovesOnlyOurLocks) {
    ScopedTempDir directory{"emergency"};
    ASSERT_FALSE(directory.path.empty());
    const std::string locks[3] = {directory.file("LCK..a"), directory.file("LCK..b"),
                                  directory.file("LCK..c")};
    ArmedTty first(locks[0], "      4242\n");
    ArmedTty second(locks[1], "      4243\n");
    ArmedTty closed(locks[2], "      4244\n");
    ASSERT_GE(first.slot, 0);
    ASSERT_GE(second.slot, 0);
    ASSERT_NE(first.slot, second.slot);
    // The third port was closed by its owner, and another process has taken
    // its lock file over since: neither its descriptor nor that lock is ours.
    ASSERT_TRUE(disarm_emergency_slot(closed.slot));
    std::ofstream(locks[2]) << "      9999\n";
    // A held lock with other text than ours stays too.
    std::ofstream(locks[1]) << "      7777\n";

    emergency_close_ports();

    EXPECT_FALSE(open_descriptor(first.pty.slave));
    EXPECT_FALSE(open_descriptor(second.pty.slave));
    EXPECT_TRUE(open_descriptor(closed.pty.slave));
    EXPECT_FALSE(std::filesystem::exists(locks[0]));
    EXPECT_TRUE(std::filesystem::exists(locks[1]));
    EXPECT_TRUE(std::filesystem::exists(locks[2]));
    // The port's own close comes too late: the emergency one came first.
    EXPECT_FALSE(disarm_emergency_slot(first.slot));
    // A second walk finds nothing left to do.
    emergency_close_ports();
    EXPECT_TRUE(open_descriptor(closed.pty.slave));
}

TEST(EmergencyPortsTest, TheSettingsComeBackBeforeTheClose) {
    ScopedTempDir directory{"emergency"};
    ASSERT_FALSE(directory.path.empty());
    ArmedTty tty(directory.file("LCK..d"), "      4245\n");
    ASSERT_GE(tty.slot, 0);
    // A second descriptor on the same pty sees what the close left.
    int watcher = open(tty.pty.device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);

    emergency_close_ports();

    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B1200));
    close(watcher);
}

TEST(EmergencyPortsTest, EverySlotIsTakenOnceAndComesBack) {
    int slots[EMERGENCY_SLOTS];
    int taken = 0;
    for (int& slot : slots) {
        slot = take_emergency_slot();
        taken += slot >= 0 ? 1 : 0;
    }
    // Whatever other tests of the process hold stays theirs; the table is
    // full now.
    EXPECT_EQ(take_emergency_slot(), -1);
    EXPECT_GT(taken, 0);
    for (int slot : slots) give_back_emergency_slot(slot);
    int again = take_emergency_slot();
    EXPECT_GE(again, 0);
    give_back_emergency_slot(again);
}

}  // namespace
}  // namespace penspool
