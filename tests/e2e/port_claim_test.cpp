// One plotter, one sender: a port that another program holds (its lock
// file, its advisory lock, its exclusive open, a serial server's other
// client) is refused before anything is sent, with status 6 and the holder
// named where it is known, and the plotter gets the first sender's drawing
// whole. A port that cannot be had for any other reason says why beside
// "does not exist". Every case but the network ones takes its lock files in
// its own directory (PENSPOOL_SYSROOT).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/case_run.h"
#include "harness/plotter_run.h"
#include "harness/steps.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds RUN_DEADLINE{120000};
// Slow enough that the first sender still has the port when the second
// comes.
const std::string SLOW_LINE = "COMMUNICATION = (BAUD=2400)\n";
const std::map<std::string, std::optional<std::string>> OWN_LOCKS = {{"PENSPOOL_SYSROOT", "{dir}"}};
constexpr int NOBODY = 65534;

std::string lock_path(const CaseRun& run) {
    std::string name = run.plotter.line().substr(std::string("/dev/").size());
    for (char& c : name) c = c == '/' ? '_' : c;
    return run.dir + "/run/lock/LCK.." + name;
}

std::string command_of(pid_t pid) {
    std::string command = read_file("/proc/" + std::to_string(pid) + "/comm");
    return command.substr(0, command.find('\n'));
}

/// The process that the case's lock file names, -1 when there is none.
pid_t lock_holder(const CaseRun& run) {
    std::string text = read_file(lock_path(run));
    if (text.size() != 11 || text.back() != '\n')
        return -1;
    return static_cast<pid_t>(std::stol(text));
}

void make_lock_directory(CaseRun& run) {
    ASSERT_TRUE(std::filesystem::create_directories(run.dir + "/run/lock"));
}

void expect_no_lock_left(CaseRun& run) {
    EXPECT_FALSE(std::filesystem::exists(lock_path(run))) << "the lock file was left behind";
}

/// A process that has ended, whose number no process has now.
pid_t ended_process() {
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

/// While the first sender sends, a second one (as `user`, -1 the same)
/// sends to the same port: it is refused with status 6 and `refusal`
/// ({holder} for the first sender's process, {line} for the plotter's
/// line), and sends nothing.
Step second_sender_refused(std::string refusal, int user = -1) {
    return [refusal, user](CaseRun& run) {
        ASSERT_TRUE(run.plotter.wait_received(100));
        Command second = spool_command(built_tools(), run.dir, run.plotter, {"second.plt"});
        second.environment["PENSPOOL_SYSROOT"] = run.dir;
        second.stdoutPath = "";
        second.stderrPath = "";
        second.runAsUser = user;
        std::string expected = with_line(refusal, run.plotter);
        if (std::size_t at = expected.find("{holder}"); at != std::string::npos) {
            expected.replace(at, 8,
                             "process " + std::to_string(run.terminal.pid()) + " (penspool)");
        }

        PlainRun refused = run_without_terminal(second);

        EXPECT_TRUE(refused.status.exited);
        EXPECT_EQ(refused.status.code, 6);
        EXPECT_EQ(refused.errors, expected);
        EXPECT_EQ(refused.output, "");
    };
}

/// A connection to the case's serial server that holds its port until the
/// case ends.
struct FirstClient {
    int fd = -1;
    ~FirstClient() {
        if (fd >= 0)
            close(fd);
    }
};

std::vector<E2eCase> claim_cases() {
    std::vector<E2eCase> cases;
    const std::string plot = plain_plot(1200);
    // 7.5 s at 2400 bits/s: time enough for a second sanitized run to start
    // on a busy machine while the first still sends.
    const std::string longPlot = plain_plot(1800);
    const std::string second = "IN;SP2;PU0,0;PD500,500;PU;SP0;";
    const bool root = geteuid() == 0;

    cases.push_back({.name = "SecondSenderIsRefusedByTheLockFile",
                     .files = {{"drawing.plt", longPlot}, {"second.plt", second}},
                     .config = SLOW_LINE,
                     .words = {"drawing.plt"},
                     .prepare = make_lock_directory,
                     .during =
                         [](CaseRun& run) {
                             second_sender_refused("COM2: {line} is in use by {holder}\n")(run);
                             EXPECT_EQ(lock_holder(run), run.terminal.pid());
                         },
                     .received = exactly(longPlot),
                     .after = expect_no_lock_left,
                     .environment = OWN_LOCKS});
    // Without a lock directory the advisory lock holds the port for root,
    // and the exclusive open for everyone else, whose open is refused before
    // the holder can be seen.
    cases.push_back({.name = "SecondSenderIsRefusedByTheAdvisoryLock",
                     .files = {{"drawing.plt", longPlot}, {"second.plt", second}},
                     .config = SLOW_LINE,
                     .words = {"drawing.plt"},
                     .during = second_sender_refused("COM2: {line} is in use by {holder}\n"),
                     .received = exactly(longPlot),
                     .environment = OWN_LOCKS});
    if (root) {
        cases.push_back({.name = "SecondSenderIsRefusedByTheExclusiveOpen",
                         .files = {{"drawing.plt", longPlot}, {"second.plt", second}},
                         .config = SLOW_LINE,
                         .words = {"drawing.plt"},
                         .prepare =
                             [](CaseRun& run) {
                                 ASSERT_EQ(chmod(run.dir.c_str(), 0755), 0);
                                 ASSERT_EQ(chmod(run.plotter.line().c_str(), 0666), 0);
                             },
                         .during = second_sender_refused("COM2: {line} is in use\n", NOBODY),
                         .received = exactly(longPlot),
                         .environment = OWN_LOCKS});
    }

    // A lock file counts where this user could not write one: a user outside
    // the group of the lock directory still sees it.
    if (root) {
        cases.push_back({.name = "LiveLockInADirectoryThisUserCannotWriteRefusesThePort",
                         .files = {{"drawing.plt", plot}},
                         .words = {"drawing.plt"},
                         .prepare =
                             [](CaseRun& run) {
                                 make_lock_directory(run);
                                 ASSERT_TRUE(write_file(lock_path(run),
                                                        "     " + std::to_string(getpid()) + "\n"));
                                 ASSERT_EQ(chmod(run.dir.c_str(), 0755), 0);
                                 ASSERT_EQ(chmod(run.plotter.line().c_str(), 0666), 0);
                             },
                         .received = exactly(""),
                         .status = 6,
                         .err = "COM2: {line} is in use by process " + std::to_string(getpid()) +
                                " (" + command_of(getpid()) + ")\n",
                         .sends = false,
                         .environment = OWN_LOCKS,
                         .runAsUser = NOBODY});
    }

    // Another program's advisory lock, with its process named.
    auto held = std::make_shared<int>(-1);
    cases.push_back({.name = "AnotherProgramsAdvisoryLockRefusesThePort",
                     .files = {{"drawing.plt", plot}},
                     .words = {"drawing.plt"},
                     .prepare =
                         [held](CaseRun& run) {
                             *held =
                                 open(run.plotter.line().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                             ASSERT_EQ(flock(*held, LOCK_EX | LOCK_NB), 0);
                         },
                     .received = exactly(""),
                     .status = 6,
                     .err = "COM2: {line} is in use by process " + std::to_string(getpid()) + " (" +
                            command_of(getpid()) + ")\n",
                     .after = [held](CaseRun&) { close(*held); },
                     .sends = false,
                     .environment = OWN_LOCKS});

    // A lock left by a process that has ended, or that names none, is taken
    // over; every way out removes the lock file.
    for (const std::string& stale :
         {std::to_string(ended_process()), std::string("not a process id")}) {
        std::string text = stale.size() < 10 ? std::string(10 - stale.size(), ' ') + stale : stale;
        cases.push_back({.name = stale[0] == 'n' ? "LockNamingNoProcessIsTakenOver"
                                                 : "LockOfAnEndedProcessIsTakenOver",
                         .files = {{"drawing.plt", plot}},
                         .words = {"drawing.plt"},
                         .prepare =
                             [text](CaseRun& run) {
                                 make_lock_directory(run);
                                 ASSERT_TRUE(write_file(lock_path(run), text + "\n"));
                             },
                         .received = exactly(plot),
                         .after = expect_no_lock_left,
                         .environment = OWN_LOCKS});
    }
    cases.push_back({.name = "SigtermRemovesTheLockFile",
                     .files = {{"drawing.plt", plot}},
                     .config = SLOW_LINE,
                     .words = {"drawing.plt"},
                     .prepare = make_lock_directory,
                     .during =
                         [](CaseRun& run) {
                             ASSERT_TRUE(run.plotter.wait_received(100));
                             pid_t holder = lock_holder(run);
                             ASSERT_GT(holder, 0);
                             EXPECT_EQ(command_of(holder), "penspool");
                             signalled(SIGTERM)(run);
                         },
                     .received = part_of(plot, 100, plot.size() - 1),
                     .status = 128 + SIGTERM,
                     .after = expect_no_lock_left,
                     .environment = OWN_LOCKS});

    // A port that cannot be had for another reason does not exist, and
    // standard error says why.
    const std::string absent = "COM2: does not exist on this system\n";
    cases.push_back(
        {.name = "PortWithoutPermissionSaysSo",
         .files = {{"drawing.plt", plot}},
         .words = {"drawing.plt"},
         .prepare =
             [root](CaseRun& run) {
                 ASSERT_EQ(chmod(run.plotter.line().c_str(), 0), 0);
                 if (root) {
                     ASSERT_EQ(chmod(run.dir.c_str(), 0755), 0);
                 }
             },
         .received = exactly(""),
         .status = 4,
         .out = absent,
         .err = "COM2: {line}: permission denied (is your user in the dialout group?)\n",
         .sends = false,
         .environment = OWN_LOCKS,
         .runAsUser = root ? NOBODY : -1});
    cases.push_back({.name = "PortThatIsAPlainFileSaysSo",
                     .files = {{"drawing.plt", plot}},
                     .words = {"drawing.plt"},
                     .received = exactly(""),
                     .status = 4,
                     .out = absent,
                     .err = "COM2: {dir}/drawing.plt: not a serial device\n",
                     .sends = false,
                     .environment = {{"PENSPOOL_COM2", "{dir}/drawing.plt"}}});

    // ser2net refuses a second client of its port with "Port already in
    // use": the port is in use, not a lost line.
    for (const std::string protocol : {"tcp", "rfc2217"}) {
        auto client = std::make_shared<FirstClient>();
        cases.push_back(
            {.name = (protocol == "tcp" ? "Tcp" : "Rfc2217") +
                     std::string("ServerWithAnotherClientIsInUse"),
             .files = {{"drawing.plt", plot}},
             .words = {"drawing.plt"},
             .prepare =
                 [client](CaseRun& run) {
                     client->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                     sockaddr_in address{};
                     address.sin_family = AF_INET;
                     address.sin_port = htons(run.server->port);
                     address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                     ASSERT_EQ(
                         connect(client->fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
                         0);
                     ASSERT_TRUE(ser2net_holds(*run.server, run.plotter.line(), 10));
                 },
             .received = exactly(""),
             .status = 6,
             .err = "COM2: " + protocol + "://127.0.0.1:",
             .errBegins = true,
             .after =
                 [client, protocol](CaseRun& run) {
                     EXPECT_EQ(read_file(spool_output_path(run.dir, "err")),
                               "COM2: " + protocol +
                                   "://127.0.0.1:" + std::to_string(run.server->port) +
                                   " is in use (the server answered \"Port already in use\")\n");
                     close(client->fd);
                     client->fd = -1;
                 },
             .sends = false,
             .network = protocol});
    }
    return cases;
}

class PortClaimTest : public ::testing::TestWithParam<E2eCase> {};

TEST_P(PortClaimTest, EndsAsDesigned) {
    run_case(GetParam(), {built_tools(), RUN_DEADLINE});
}

INSTANTIATE_TEST_SUITE_P(PortClaim, PortClaimTest, ::testing::ValuesIn(claim_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace penspool::e2e
