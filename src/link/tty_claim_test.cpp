#include "link/tty_claim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace penspool {
namespace {

TEST(TtyClaimTest, TheLockIsNamedAfterTheDeviceBelowDev) {
    struct Case {
        const char* device;
        const char* lock;
    };
    const std::vector<Case> cases = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/serial/by-path/pci-0:1", "LCK..serial_by-path_pci-0:1"},
        {"/tmp/plotter/line", "LCK..line"},
        {"ttyS1", "LCK..ttyS1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(lock_file_name(c.device).view(), c.lock);
    }
}

TEST(TtyClaimTest, ALockFileNamesItsProcessInTenCharacters) {
    EXPECT_EQ(lock_file_text(1234).view(), "      1234\n");
    EXPECT_EQ(lock_file_text(4194304).view(), "   4194304\n");
    std::int32_t binary = 77;
    std::string binaryText(sizeof binary, '\0');
    std::memcpy(binaryText.data(), &binary, sizeof binary);
    struct Case {
        std::string text;
        int pid;
    };
    const std::vector<Case> cases = {
        {"      1234\n", 1234},
        {"1234\n", 1234},
        {"  1234", 1234},
        {"\t1234 cu ttyS0\n", 1234},
        {binaryText, 77},
        {"", 0},
        {"\n", 0},
        {"not a number\n", 0},
        {"12ab\n", 0},
        {"         0\n", 0},
        {"     -1234\n", 0},
        {"99999999999999999999\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lock_file_pid(c.text), c.pid);
    }
}

TEST(TtyClaimTest, InUseNamesWhatIsKnownOfTheHolder) {
    DeviceHolder known{.pid = 1234, .command = std::string_view("penspool")};
    DeviceHolder nameless{.pid = 1234, .command = {}};
    EXPECT_EQ(in_use_text("/dev/ttyUSB0", known).view(),
              "/dev/ttyUSB0 is in use by process 1234 (penspool)");
    EXPECT_EQ(in_use_text("/dev/ttyUSB0", nameless).view(),
              "/dev/ttyUSB0 is in use by process 1234");
    EXPECT_EQ(in_use_text("/dev/ttyUSB0", DeviceHolder{}).view(), "/dev/ttyUSB0 is in use");
}

TEST(TtyClaimTest, OpenFailuresAreSaidInLowerCaseWords) {
    struct Case {
        int error;
        const char* words;
    };
    // Fixed words for the usual reasons, whatever the system's language.
    const std::vector<Case> cases = {
        {EACCES, "permission denied (is your user in the dialout group?)"},
        {EPERM, "permission denied (is your user in the dialout group?)"},
        {ENXIO, "no such device or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(device_failure_words(c.error).view(), c.words);
    }
    // A rarer one in the system's words, begun in lower case.
    FixedText<FAILURE_WORDS_AREA> rare = device_failure_words(EMFILE);
    ASSERT_FALSE(rare.empty());
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(rare.c_str()[0]))) << rare.c_str();
}

}  // namespace
}  // namespace penspool
