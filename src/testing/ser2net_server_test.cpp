// The ser2net that the network tests start: on loopback only, and never
// left running.
#include "testing/ser2net_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/pty_pair.h"

namespace penspool {
namespace {

using Clock = std::chrono::steady_clock;

/// True while `pid` runs; a zombie no longer does.
bool is_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool ends_within(pid_t pid, std::chrono::seconds span) {
    const auto deadline = Clock::now() + span;
    while (is_running(pid)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// The addresses of the TCP sockets listening on `port`, as /proc/net/tcp
/// and tcp6 write them, each followed by a space.
std::string listeners_on(std::uint16_t port) {
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
    std::string found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hexPort)
                found += local.substr(0, local.size() - 5) + " ";
        }
    }
    return found;
}

class Ser2netServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pty = open_pty_pair();
        ASSERT_GE(pty.master, 0);
        options.device = pty.device;
    }
    void TearDown() override { close_pty_pair(pty); }
    PtyPair pty;
    Ser2netOptions options;
};

TEST_F(Ser2netServerTest, ListensOnLoopbackOnlyAndEndsWithItsObject) {
    pid_t pid = -1;
    std::string directory;
    for (Ser2netAccepter accepter : {Ser2netAccepter::RFC2217, Ser2netAccepter::TCP}) {
        Ser2netServer server;
        options.accepter = accepter;
        start_ser2net(server, options);
        ASSERT_TRUE(server.failure.empty()) << server.failure;
        EXPECT_EQ(listeners_on(server.port), "0100007F ");  // 127.0.0.1 alone
        pid = server.pid;
        directory = server.directory->path;
    }
    EXPECT_TRUE(ends_within(pid, std::chrono::seconds(0)));
    EXPECT_NE(access(directory.c_str(), F_OK), 0);
}

TEST_F(Ser2netServerTest, DiesWithATestBinaryThatCrashes) {
    // The orphaned ser2net comes to this process, which reaps it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t crashing = fork();
    if (crashing == 0) {
        Ser2netServer server;
        start_ser2net(server, options);
        pid_t started = server.failure.empty() ? server.pid : -1;
        std::string words = std::to_string(started) + " " + server.directory->path;
        (void)!write(report[1], words.data(), words.size());
        _exit(3);  // no destructor runs: as a crash
    }
    close(report[1]);
    char words[512] = {};
    ssize_t n = read(report[0], words, sizeof words - 1);
    close(report[0]);
    waitpid(crashing, nullptr, 0);
    pid_t ser2net = -1;
    std::string leftover;
    std::istringstream(std::string(words, n > 0 ? static_cast<std::size_t>(n) : 0)) >> ser2net >>
        leftover;
    std::error_code ignored;
    if (!leftover.empty())
        std::filesystem::remove_all(leftover, ignored);
    bool ended = ser2net > 0 && ends_within(ser2net, std::chrono::seconds(10));
    if (ser2net > 0 && !ended)
        kill(ser2net, SIGKILL);
    if (ser2net > 0)
        waitpid(ser2net, nullptr, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_GT(ser2net, 0);
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace penspool
