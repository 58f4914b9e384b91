// The preload library of the tests, run inside the modem probe (a sanitized
// binary like the program), and driven by the real plotter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modem_file.h"
#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::vplotter {
namespace {

using Environment = std::map<std::string, std::optional<std::string>>;

// A pty pair of the test's own: the slave stands for the plotter's line.
struct TestPty {
    int master = -1;
    std::string slave;
    TestPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
            ptsname_r(master, name, sizeof name) == 0)
            slave = name;
    }
    ~TestPty() {
        if (master >= 0)
            close(master);
    }
};

class ModemPreloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        const bool lines[LINE_COUNT] = {true, false, true};  // CTS on, DSR off, CD on
        ASSERT_TRUE(create_modem_file(stateFile, lines));
        ASSERT_FALSE(pty.slave.empty());
    }

    // The environment of a preloaded program. A sanitized binary wants its
    // runtime first in the library list; the preload library comes first.
    Environment preload_env(const std::string& device) const {
        Environment env = {{"LD_PRELOAD", MODEM_PRELOAD_LIBRARY},
                           {"PENSPOOL_MODEM_LINES", stateFile},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        if (!device.empty())
            env["PENSPOOL_MODEM_DEVICE"] = device;
        return env;
    }
    static std::string probe(const std::string& device, const std::vector<std::string>& requests,
                             const Environment& env) {
        std::vector<std::string> argv = {MODEM_PROBE_BINARY, device};
        argv.insert(argv.end(), requests.begin(), requests.end());
        return run_for_output(argv, env);
    }

    ScopedTempDir dir{"vplotter-modem"};
    std::string stateFile = dir.file("lines");
    TestPty pty;
};

TEST_F(ModemPreloadTest, ServesTheLinesFromTheStateFileAndStoresDtrAndRts) {
    std::string output =
        probe(pty.slave, {"get", "bis:DTR,RTS", "get", "bic:DTR", "get", "set:DTR", "get"},
              preload_env(pty.slave));
    EXPECT_EQ(output,
              "CTS=1 DSR=0 CD=1 DTR=0 RTS=0\n"
              "ok\n"
              "CTS=1 DSR=0 CD=1 DTR=1 RTS=1\n"
              "ok\n"
              "CTS=1 DSR=0 CD=1 DTR=0 RTS=1\n"
              "ok\n"
              "CTS=1 DSR=0 CD=1 DTR=1 RTS=0\n");
    EXPECT_EQ(file_text(stateFile), "CTS=1\nDSR=0\nCD=1\nDTR=1\nRTS=0\n");
}

TEST_F(ModemPreloadTest, ServesOnlyThePlotterLineAndForwardsTheRest) {
    const std::string unserved = probe(pty.slave, {"get", "bis:DTR"}, {});
    ASSERT_EQ(unserved.rfind("error ", 0), 0u) << "a pty has no modem lines: " << unserved;
    TestPty other;
    struct Case {
        const char* name;
        std::string device;
        Environment env;
        std::string expected;
    };
    Environment anyPty = preload_env("");
    Environment noFile = preload_env(pty.slave);
    noFile["PENSPOOL_MODEM_LINES"] = dir.file("absent");
    const std::vector<Case> cases = {
        {"another device named", pty.slave, preload_env(other.slave), unserved},
        {"no device named: every pty slave", pty.slave, anyPty,
         "CTS=1 DSR=0 CD=1 DTR=0 RTS=0\nok\n"},
        {"no state file", pty.slave, noFile, unserved},
        {"not a pty", "/dev/null", anyPty, probe("/dev/null", {"get", "bis:DTR"}, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.device, {"get", "bis:DTR"}, c.env), c.expected);
    }
    // Other requests on the plotter line reach the real ioctl.
    EXPECT_EQ(probe(pty.slave, {"winsize"}, preload_env(pty.slave)), "ok\n");
}

TEST_F(ModemPreloadTest, UnplugsTheNamedLineAfterItsBytesWithTheChosenError) {
    struct Case {
        std::optional<std::string> error;  // PENSPOOL_UNPLUG_ERRNO, nullopt: not set
        std::string shown;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "EIO"}, {"ENXIO", "ENXIO"}, {"ENODEV", "ENODEV"}, {"19", "ENODEV"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TestPty line;
        TestPty other;
        Environment env = {{"LD_PRELOAD", MODEM_PRELOAD_LIBRARY},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
                           {"PENSPOOL_UNPLUG_DEVICE", line.slave},
                           {"PENSPOOL_UNPLUG_AFTER", "5"},
                           {"PENSPOOL_UNPLUG_ERRNO", c.error}};
        const std::string failed = "error " + c.shown + "\n";
        // The write that crosses the mark is cut there; then the line is gone
        // for every call, and poll says so at once.
        EXPECT_EQ(probe(line.slave,
                        {"write:3", "poll", "write:4", "write:1", "read", "get", "poll"}, env),
                  "wrote 3\nPOLLOUT\nwrote 2\n" + failed + failed + failed + "POLLERR POLLHUP\n");
        char received[16];
        EXPECT_EQ(read(line.master, received, sizeof received), 5);
        EXPECT_EQ(probe(other.slave, {"write:8", "poll"}, env), "wrote 8\nPOLLOUT\n");
    }
}

TEST_F(ModemPreloadTest, PlotterDrivesTheLinesTheProgramSees) {
    Child plotter = start_child(
        {.argv = {VPLOTTER_BINARY, "--baud", "0", "--modem-lines", stateFile, "--cts-low-after",
                  "3", "--cts-high-after-ms", "300", "--stats", dir.file("stats")},
         .output = ChildStream::PIPE});
    ASSERT_GT(plotter.pid, 0);
    std::string line = read_line(plotter.output);
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u);
    Environment env = preload_env(line);
    EXPECT_EQ(probe(line, {"get"}, env), "CTS=1 DSR=1 CD=1 DTR=0 RTS=0\n");

    int fd = open(line.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    EXPECT_TRUE(
        wait_until([&] { return probe(line, {"get"}, env) == "CTS=0 DSR=1 CD=1 DTR=0 RTS=0\n"; }));
    EXPECT_EQ(probe(line, {"bis:DTR"}, env), "ok\n");
    EXPECT_TRUE(
        wait_until([&] { return probe(line, {"get"}, env) == "CTS=1 DSR=1 CD=1 DTR=1 RTS=0\n"; }));
    close(fd);

    kill(plotter.pid, SIGTERM);
    EXPECT_EQ(wait_for_exit(plotter.pid), 0);
    close_child_pipes(plotter);
    std::string stats = file_text(dir.file("stats"));
    EXPECT_NE(stats.find("\"final_dtr\": true,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"final_rts\": false,"), std::string::npos);
}

}  // namespace
}  // namespace penspool::vplotter
