// The preload library of the tests, run inside the modem probe (a sanitized
// binary like the program), and driven by the real plotter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modem_file.h"
#include "test_processes.h"

namespace penspool::vplotter {
namespace {

namespace fs = std::filesystem;
using namespace testing;

#ifdef MODEM_PRELOAD_LIBRARY
constexpr const char* PRELOAD = MODEM_PRELOAD_LIBRARY;
#else
constexpr const char* PRELOAD = "";
#endif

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
        if (PRELOAD[0] == '\0')
            GTEST_SKIP() << "the preload library is not built";
        dir = fs::temp_directory_path() /
              ("vplotter-modem-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        stateFile = (dir / "lines").string();
        const bool lines[LINE_COUNT] = {true, false, true};  // CTS on, DSR off, CD on
        ASSERT_TRUE(create_modem_file(stateFile, lines));
        ASSERT_FALSE(pty.slave.empty());
    }
    void TearDown() override {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    // The environment of a preloaded program. A sanitized binary wants its
    // runtime first in the library list; the preload library comes first.
    std::vector<std::string> preload_env(const std::string& device) const {
        std::vector<std::string> env = {"LD_PRELOAD=" + std::string(PRELOAD),
                                        "PENSPOOL_MODEM_LINES=" + stateFile,
                                        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
        if (!device.empty())
            env.push_back("PENSPOOL_MODEM_DEVICE=" + device);
        return env;
    }
    static std::string probe(const std::string& device, const std::vector<std::string>& requests,
                             const std::vector<std::string>& env) {
        std::vector<std::string> argv = {MODEM_PROBE_BINARY, device};
        argv.insert(argv.end(), requests.begin(), requests.end());
        return run_for_output(argv, env);
    }

    fs::path dir;
    std::string stateFile;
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
        std::vector<std::string> env;
        std::string expected;
    };
    std::vector<std::string> anyPty = preload_env("");
    std::vector<std::string> noFile = preload_env(pty.slave);
    noFile[1] = "PENSPOOL_MODEM_LINES=" + (dir / "absent").string();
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

TEST_F(ModemPreloadTest, PlotterDrivesTheLinesTheProgramSees) {
    Child plotter = start_process({VPLOTTER_BINARY, "--baud", "0", "--modem-lines", stateFile,
                                   "--cts-low-after", "3", "--cts-high-after-ms", "300", "--stats",
                                   (dir / "stats").string()});
    ASSERT_GT(plotter.pid, 0);
    std::string line = read_line(plotter.output);
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u);
    std::vector<std::string> env = preload_env(line);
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
    close(plotter.output);
    std::string stats = file_text((dir / "stats").string());
    EXPECT_NE(stats.find("\"final_dtr\": true,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"final_rts\": false,"), std::string::npos);
}

}  // namespace
}  // namespace penspool::vplotter
