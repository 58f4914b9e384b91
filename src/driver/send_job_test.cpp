#include "driver/send_job.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_kit.h"
#include "status/status_display.h"
#include "support/files.h"
#include "testing/pty_pair.h"
#include "testing/scoped_temp_dir.h"
#include "testing/scoped_variable.h"
#include "testing/ser2net_server.h"

// Two plotters, each on a pseudo-terminal of its own, and two jobs sent to
// them from two threads at once: each session holds its own settings, file,
// link, kit and port, so neither sees the other's bytes.
namespace penspool {
namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr std::int16_t RATE_57600 = 10;

void shows_nothing(void*, const SendSession&) {}

// A display that shows nothing: the jobs run without a screen.
const StatusDisplay QUIET = {
    .draw = shows_nothing,
    .progress = shows_nothing,
    .lamps = shows_nothing,
    .lineHeld = shows_nothing,
    .plotterReport = [](void*, const SendSession&, PlotterReport, std::int32_t) {},
    .pause = shows_nothing,
    .confirm_small_paper = [](void*, const SendSession&) { return Answer::NO; },
    .clear = shows_nothing,
    .context = nullptr,
};

// A drawing of `lines` lines whose coordinates depend on `seed`.
std::string drawing(int seed, int lines) {
    std::string text = "IN;SP" + std::to_string(seed) + ";";
    for (int i = 0; i < lines; ++i)
        text += "PA" + std::to_string(i * seed % 10000) + "," + std::to_string(i) + ";PD;PU;\n";
    return text + "SP0;";
}

// One plotter: what it received on the master of its pty, and when the
// first byte came.
struct Plotter {
    PtyPair pty = open_pty_pair();
    std::string received;
    Steady::time_point firstByte{};

    void read_until(std::size_t count, Steady::time_point deadline) {
        while (received.size() < count && Steady::now() < deadline) {
            char buffer[512];
            ssize_t n = read(pty.master, buffer, sizeof buffer);
            if (n > 0) {
                if (received.empty())
                    firstByte = Steady::now();
                received.append(buffer, static_cast<std::size_t>(n));
            } else {
                pollfd pfd{.fd = pty.master, .events = POLLIN, .revents = 0};
                poll(&pfd, 1, 10);
            }
        }
    }
};

// One job to one plotter: the file, the job, and how and when it ended.
struct Sender {
    std::string path;
    SendJob job;
    JobEnding ending;
    Steady::time_point ended{};

    Sender(const std::string& file, const std::string& device) : path(file) {
        fill_builtin_defaults(job.settings);
        job.settings.baudCode = RATE_57600;
        job.settings.modemControl = 0;
        job.device = device;
        job.display = &QUIET;
        job.plotHandle = open_for_reading(path.c_str(), &job.plotName, &job.opened);
    }
    ~Sender() {
        if (job.plotHandle >= 0)
            close_file(job.plotHandle);
    }
    void run() {
        SendSession session = job_session(job);
        ending = send_job(session, job);
        ended = Steady::now();
    }
};

// Each plotter on its pty directly, or behind a ser2net of its own over
// RFC 2217: the session's device is the pty, or the server's address.
class SendJobThreadsTest : public ::testing::TestWithParam<bool> {};

TEST_P(SendJobThreadsTest, TwoSessionsInTwoThreadsSendTwoFilesAtOnceEachByteExact) {
    const bool behindServers = GetParam();
    ScopedTempDir root{"send-job"};
    ASSERT_FALSE(root.path.empty());
    std::filesystem::create_directories(root.file("run/lock"));
    ScopedVariable sysroot{"PENSPOOL_SYSROOT", root.path};
    const SerialKit& previousKit = install_serial_kit(posix_serial_kit());

    Plotter plotters[2];
    Ser2netServer servers[2];
    const std::string files[2] = {drawing(3, 400), drawing(7, 500)};
    ASSERT_NE(files[0], files[1]);
    std::optional<Sender> senders[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(plotters[i].pty.master, 0);
        std::string device = plotters[i].pty.device;
        if (behindServers) {
            Ser2netOptions options;
            options.device = device;
            start_ser2net(servers[i], options);
            ASSERT_EQ(servers[i].failure, "");
            device = "rfc2217://127.0.0.1:" + std::to_string(servers[i].port);
        }
        std::string path = root.file("drawing" + std::to_string(i) + ".plt");
        std::ofstream(path, std::ios::binary) << files[i];
        senders[i].emplace(path, device);
        ASSERT_GE(senders[i]->job.plotHandle, 0);
    }

    const Steady::time_point deadline = Steady::now() + std::chrono::seconds(30);
    std::latch start(4);
    std::thread threads[4];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            start.arrive_and_wait();
            senders[i]->run();
        });
        threads[2 + i] = std::thread([&, i] {
            start.arrive_and_wait();
            plotters[i].read_until(files[i].size(), deadline);
        });
    }
    for (std::thread& thread : threads) thread.join();
    install_serial_kit(previousKit);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(senders[i]->ending.setUp.kind, KIND_NONE)
            << senders[i]->ending.setUp.reason.view();
        EXPECT_EQ(senders[i]->ending.result.end, SendEnd::DONE);
        EXPECT_EQ(plotters[i].received, files[i]);
        // The other plotter had its first byte before this send ended: the
        // two ran at the same time.
        EXPECT_LT(plotters[1 - i].firstByte, senders[i]->ended);
    }
    for (int i = 0; i < 2; ++i) {
        stop_ser2net(servers[i]);
        close_pty_pair(plotters[i].pty);
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, SendJobThreadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BehindSerialServers" : "OnTtys";
                         });

// One plotter on a pty, sent to over the real kit while the test runs.
class SendJobOnPtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root.path.empty());
        std::filesystem::create_directories(root.file("run/lock"));
        ASSERT_GE(plotter.pty.master, 0);
    }
    void TearDown() override {
        install_serial_kit(previousKit);
        close_pty_pair(plotter.pty);
    }

    ScopedTempDir root{"send-job"};
    ScopedVariable sysroot{"PENSPOOL_SYSROOT", root.path};
    const SerialKit& previousKit = install_serial_kit(posix_serial_kit());
    Plotter plotter;
};
using SendJobCancelTest = SendJobOnPtyTest;
using SendJobPensTest = SendJobOnPtyTest;

TEST_F(SendJobCancelTest, ACancelFromAnotherThreadStopsTheSendAsTheAbortKeyDoes) {
    const std::string file = drawing(3, 2000);  // some 7 s on the line
    const std::string path = root.file("drawing.plt");
    std::ofstream(path, std::ios::binary) << file;
    Sender sender(path, plotter.pty.device);
    ASSERT_GE(sender.job.plotHandle, 0);

    SendSession session = job_session(sender.job);
    std::atomic<bool> ended{false};
    std::thread sending([&] {
        sender.ending = send_job(session, sender.job);
        ended.store(true);
    });
    // The plotter takes everything that comes, until the send has ended.
    std::atomic<std::size_t> received{0};
    std::thread plotting([&] {
        const Steady::time_point deadline = Steady::now() + std::chrono::seconds(30);
        while (!ended.load() && Steady::now() < deadline) {
            plotter.read_until(plotter.received.size() + 1, Steady::now() + 10ms);
            received.store(plotter.received.size());
        }
    });
    const Steady::time_point underWay = Steady::now() + std::chrono::seconds(10);
    while (received.load() < 1000 && Steady::now() < underWay) std::this_thread::sleep_for(1ms);
    cancel_send(session);
    sending.join();
    plotting.join();
    plotter.read_until(file.size(), Steady::now() + 200ms);

    EXPECT_EQ(sender.ending.setUp.kind, KIND_NONE);
    EXPECT_EQ(sender.ending.result.end, SendEnd::ABORTED);
    EXPECT_GE(plotter.received.size(), 1000u);
    EXPECT_LT(plotter.received.size(), file.size() / 2);
    EXPECT_EQ(session.exchange.aborted, 1);
}

// The prompts a job's display was asked, each answered yes.
struct Prompts {
    std::vector<std::string> asked;
};

// With pen stalls a job's send asks its display for each pen change and
// selects the stall in place of the pen; the stalls last from copy to copy,
// so the second copy finds pen 3 where the first put it.
TEST_F(SendJobPensTest, APenChangeIsAskedOfTheDisplayAndTheStallsLastForTheJob) {
    const std::string path = root.file("pens.plt");
    std::ofstream(path, std::ios::binary) << "IN;SP1;PA10,10;SP3;PA20,20;SP0;";
    Sender sender(path, plotter.pty.device);
    ASSERT_GE(sender.job.plotHandle, 0);
    sender.job.settings.penStalls = 2;
    sender.job.copies = 2;
    Prompts prompts;
    StatusDisplay asking = QUIET;
    asking.context = &prompts;
    asking.penChange = [](void* context, const SendSession&, const char* prompt) {
        static_cast<Prompts*>(context)->asked.emplace_back(prompt);
        return Answer::YES;
    };
    sender.job.display = &asking;
    // A model without SP0 (none named) lifts the pen with PU; instead.
    const std::string expected =
        "IN;SP1;PA10,10;PU;SP2;PA20,20;SP0;IN;SP1;PA10,10;SP2;PA20,20;SP0;";
    std::thread sending([&] { sender.run(); });
    plotter.read_until(expected.size(), Steady::now() + std::chrono::seconds(20));
    sending.join();

    EXPECT_EQ(sender.ending.result.end, SendEnd::DONE);
    EXPECT_EQ(plotter.received, expected);
    EXPECT_EQ(prompts.asked,
              std::vector<std::string>{
                  "Put pen 3 in stall 2 when the plotter has stopped, then press a key"});
}

}  // namespace
}  // namespace penspool
