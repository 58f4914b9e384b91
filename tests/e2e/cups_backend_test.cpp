// The PENSPOOL backend in the real print system: a private cupsd runs it for
// raw queues (lpadmin -p NAME -E -v penspool:...), each queue on a virtual
// plotter of its own on a pty, and the jobs go in with lp and out with
// cancel, as a user sends and stops them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/fake_machine.h"
#include "harness/plotter_run.h"
#include "harness/private_cupsd.h"

namespace penspool::e2e {
namespace {

// The URI options of a queue that sends as fast as the tests' plotters take
// bytes: the backend paces the line at its rate.
const std::string FAST_QUEUE = "handshake=xonxoff&baud=57600";

// A scheduler whose only backend is PENSPOOL's, and plotters on lines of
// fixed names, one directory each.
class CupsBackendTest : public PrivateCupsdFixture {
  protected:
    std::vector<std::string> backends() override { return {PENSPOOL_BACKEND_BINARY}; }

    // The line of the plotter `name`: a link the plotter makes to its pty.
    std::string line_of(const std::string& name) const { return temp.file(name + ".line"); }
    // Adds queue `name` for the plotter's line with the URI options `query`.
    void add_queue(const std::string& name, const std::string& query) {
        PlainRun added = cups.add_raw_queue(name, "penspool:" + line_of(name) + "?" + query);
        ASSERT_TRUE(added.status.exited && added.status.code == 0) << added.errors;
    }
    // Starts plotter `name` with `options` on its line.
    VirtualPlotter& start_plotter(const std::string& name, std::vector<std::string> options) {
        std::string directory = temp.file(name);
        EXPECT_EQ(mkdir(directory.c_str(), 0700), 0);
        plotters.push_back(std::make_unique<VirtualPlotter>(tools, directory));
        options.insert(options.begin(), {"--link", line_of(name)});
        VirtualPlotter& plotter = *plotters.back();
        EXPECT_TRUE(plotter.start(options)) << plotter.error();
        return plotter;
    }
    // A plotter and its queue.
    VirtualPlotter& plotter_queue(const std::string& name, const std::vector<std::string>& options,
                                  const std::string& query = FAST_QUEUE) {
        VirtualPlotter& plotter = start_plotter(name, options);
        add_queue(name, query);
        return plotter;
    }
    std::string job_file(const std::string& name, const std::string& content) {
        std::string path = temp.file(name);
        EXPECT_TRUE(write_file(path, content));
        return path;
    }
    int print(const std::string& queue, const std::string& path,
              const std::vector<std::string>& options = {}) {
        int job = cups.print(queue, path, options);
        EXPECT_GT(job, 0) << cups.error();
        return job;
    }
    ::testing::AssertionResult completed(const std::string& queue, int job,
                                         std::chrono::milliseconds deadline = DEFAULT_DEADLINE) {
        if (cups.wait_job_state(queue, job, "completed", deadline))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "job " << job << " is " << cups.job_state(queue, job) << "; the queue says\n"
               << cups.queue_state(queue);
    }

    // Job `job` of `queue` is held for a retry, with `reason` on the queue.
    ::testing::AssertionResult held_for_retry(const std::string& queue, int job,
                                              const std::string& reason) {
        if (!cups.wait_job_state(queue, job, "pending-held"))
            return ::testing::AssertionFailure() << "the job is " << cups.job_state(queue, job);
        std::string state = cups.queue_state(queue);
        if (state.find(reason) == std::string::npos)
            return ::testing::AssertionFailure() << "the queue says\n" << state;
        return ::testing::AssertionSuccess();
    }

    Tools tools = built_tools();
    std::vector<std::unique_ptr<VirtualPlotter>> plotters;
};

TEST_F(CupsBackendTest, AJobArrivesByteExactAndItsCopiesOneAfterTheOther) {
    VirtualPlotter& plotter = plotter_queue("plotter1", {});
    const std::string content = plot_with_every_byte(20000);
    const std::string path = job_file("drawing.plt", content);

    int job = print("plotter1", path, {"-n", "2"});
    ASSERT_TRUE(completed("plotter1", job));
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content + content)(plotter.received()));
    expect_line_kept(plotter.stats());
}

TEST_F(CupsBackendTest, TwoJobsToTwoPlottersAtOnceBothArriveWhole) {
    // At 9600 bits/s each job takes seconds, so the two are sent side by side.
    VirtualPlotter& first = plotter_queue("plotter1", {"--baud", "9600"}, "handshake=xonxoff");
    VirtualPlotter& second = plotter_queue("plotter2", {"--baud", "9600"}, "handshake=xonxoff");
    const std::string one = plain_plot(6000);
    const std::string two = plot_with_every_byte(5000);

    int job1 = print("plotter1", job_file("one.plt", one));
    int job2 = print("plotter2", job_file("two.plt", two));
    EXPECT_TRUE(wait_until([&] {
        return first.received().size() > 1000 && second.received().size() > 1000 &&
               first.received().size() < one.size() && second.received().size() < two.size();
    })) << "the two jobs were not sent at the same time";
    EXPECT_TRUE(completed("plotter1", job1));
    EXPECT_TRUE(completed("plotter2", job2));
    ASSERT_TRUE(first.finish(true));
    ASSERT_TRUE(second.finish(true));
    EXPECT_TRUE(exactly(one)(first.received()));
    EXPECT_TRUE(exactly(two)(second.received()));
}

TEST_F(CupsBackendTest, AJobIntoASmallBufferUnderXonXoffLosesNothing) {
    // 4 KB at 9600 bits/s into 1 KB of buffer that empties at 400 bytes a
    // second: the plotter holds the line off again and again.
    VirtualPlotter& plotter =
        plotter_queue("plotter1", {"--baud", "9600", "--buffer", "1024", "--plot-rate", "400"},
                      "handshake=xonxoff&baud=9600");
    const std::string content = plain_plot(4 * 1024);

    int job = print("plotter1", job_file("drawing.plt", content));
    ASSERT_TRUE(completed("plotter1", job, std::chrono::seconds(60)));
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content)(plotter.received()));
    // Bytes after each XOFF are the window's, which a busy machine's late
    // pty delivery can stretch (bench/findings.md); none may be lost.
    EXPECT_EQ(plotter.stats().bytesLost, 0) << plotter.stats().json;
    EXPECT_GT(plotter.stats().xoffCount, 1) << plotter.stats().json;
}

TEST_F(CupsBackendTest, CancelWhileThePlotterHoldsOffStopsWithin16BytesAndShowsCancelled) {
    // A slow line, so what arrives after the hold is what went before it.
    VirtualPlotter& plotter = plotter_queue(
        "plotter1", {"--baud", "2400", "--hold-xoff-after", "2000"}, "handshake=xonxoff&baud=2400");
    const std::string content = plain_plot(16 * 1024);
    std::vector<pid_t> before = cups.processes();

    int job = print("plotter1", job_file("long.plt", content));
    ASSERT_TRUE(plotter.wait_received(2000));
    ASSERT_TRUE(plotter.wait_quiet(std::chrono::milliseconds(300)));
    // The queue says why it waits.
    EXPECT_TRUE(wait_until([&] {
        return cups.queue_state("plotter1").find("Alerts: com.penspool.held-off-report") !=
               std::string::npos;
    })) << cups.queue_state("plotter1");
    EXPECT_NE(cups.queue_state("plotter1").find("Waiting: the plotter holds the line off"),
              std::string::npos);
    std::vector<pid_t> backend = cups.started_since(before);
    ASSERT_FALSE(backend.empty()) << "no process of the job was found";

    ASSERT_EQ(cups.cancel("plotter1", job), "");
    EXPECT_TRUE(still_running(backend).empty()) << "the backend did not end";
    PlainRun completedJobs =
        cups.client({"/usr/bin/lpstat", "-W", "completed", "-l", "-o", "plotter1"});
    EXPECT_NE(completedJobs.output.find("job-canceled-by-user"), std::string::npos)
        << completedJobs.output;
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(part_of(content, 2000, 2016)(plotter.received()));
}

TEST_F(CupsBackendTest, CancelWithTheBufferQueryStopsThePen) {
    // A plotter that draws 300 bytes a second, so its buffer is full when the
    // job is cancelled; set up for the buffer query, it sends no XON/XOFF.
    VirtualPlotter& plotter = plotter_queue(
        "plotter1",
        {"--baud", "9600", "--buffer", "1024", "--plot-rate", "300", "--handshake", "none"},
        "handshake=bufferquery&baud=9600");
    int job = print("plotter1", job_file("long.plt", plain_plot(16 * 1024)));
    ASSERT_TRUE(plotter.wait_received(2500));
    ASSERT_EQ(cups.cancel("plotter1", job), "");
    ASSERT_TRUE(plotter.finish(true));
    // The plotter threw away what it held and lifted the pen.
    EXPECT_TRUE(plotter.received().ends_with("\033.KPU;"));
    EXPECT_EQ(plotter.stats().bufferDiscards, 1);
    EXPECT_GT(plotter.stats().bytesDiscarded, 0) << "the plotter held nothing to discard";
}

TEST_F(CupsBackendTest, AMissingDeviceLeavesTheJobToBeRetriedAndItCompletesOnceTheDeviceIsThere) {
    add_queue("plotter1", FAST_QUEUE);
    const std::string content = plot_with_every_byte(4000);

    int job = print("plotter1", job_file("drawing.plt", content));
    ASSERT_TRUE(held_for_retry("plotter1", job,
                               "The plotter's device " + line_of("plotter1") + " is not there (" +
                                   line_of("plotter1") + ": no such device)"));

    VirtualPlotter& plotter = start_plotter("plotter1", {});
    // The scheduler looks at held jobs every few seconds.
    ASSERT_TRUE(completed("plotter1", job, std::chrono::seconds(60)));
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content)(plotter.received()));
}

// Another program has the plotter: the job waits, and goes out whole once
// the port is free.
TEST_F(CupsBackendTest, ADeviceInUseLeavesTheJobToBeRetriedAndItCompletesOnceItIsFree) {
    VirtualPlotter& plotter = plotter_queue("plotter1", {});
    int holder = open(line_of("plotter1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string content = plot_with_every_byte(4000);

    int job = print("plotter1", job_file("drawing.plt", content));
    ASSERT_TRUE(held_for_retry("plotter1", job,
                               "The plotter's device " + line_of("plotter1") +
                                   " is in use by process " + std::to_string(getpid())));

    close(holder);
    ASSERT_TRUE(completed("plotter1", job, std::chrono::seconds(60)));
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content)(plotter.received()));
}

// Nobody at a print queue can change a pen: the job that needs a change is
// cancelled, not retried, with the pens and stalls said, and the plotter
// gets nothing of it.
TEST_F(CupsBackendTest, AJobThatNeedsAPenChangeIsCancelledWithItsPensAndNothingIsSent) {
    std::string config = job_file("two-stalls.plt", "MODEL = 7475A\nPENS = 2\n");
    VirtualPlotter& plotter = plotter_queue("plotter1", {}, FAST_QUEUE + "&config=" + config);
    int job = print("plotter1",
                    job_file("pens.plt", "IN;SP1;PD100,0;PU;SP2;PD0,100;PU;SP3;PD100,100;PU;SP0;"));
    ASSERT_TRUE(cups.wait_job_state("plotter1", job, "canceled"))
        << cups.job_state("plotter1", job) << "\n"
        << cups.queue_state("plotter1");
    EXPECT_NE(cups.queue_state("plotter1")
                  .find("The file needs pens 1, 2 and 3, and the plotter holds 2 pens (PENS=2)"),
              std::string::npos)
        << cups.queue_state("plotter1");
    ASSERT_TRUE(plotter.finish(false));
    EXPECT_EQ(plotter.received(), "");
}

TEST_F(CupsBackendTest, AUriTheBackendCannotUseStopsTheQueueAndKeepsTheJob) {
    VirtualPlotter& plotter = plotter_queue("plotter1", {}, FAST_QUEUE + "&speed=9600");

    int job = print("plotter1", job_file("drawing.plt", plain_plot(1000)));
    ASSERT_TRUE(wait_until([&] {
        return cups.queue_state("plotter1").find("disabled") != std::string::npos;
    })) << cups.queue_state("plotter1");
    EXPECT_NE(cups.queue_state("plotter1").find("Device URI option \"speed=9600\": unknown option"),
              std::string::npos)
        << cups.queue_state("plotter1");
    EXPECT_EQ(cups.job_state("plotter1", job), "pending");
    ASSERT_TRUE(plotter.finish(false));
    EXPECT_EQ(plotter.received(), "");
}

// The backend run as the scheduler runs it (the device URI in DEVICE_URI;
// job, user, title, copies, options and the job's file as arguments) on a
// line that is unplugged mid-job: whichever error the driver answers, the
// line is lost and the job is left to be tried again.
TEST(CupsBackendRunTest, ALineUnpluggedMidJobLeavesTheJobToBeRetried) {
    const Tools tools = built_tools();
    const std::string content = plain_plot(4000);
    for (const std::string error : {"EIO", "ENXIO", "ENODEV"}) {
        SCOPED_TRACE(error);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(write_file(dir.file("d00012-001"), content));
        VirtualPlotter plotter(tools, dir.path);
        ASSERT_TRUE(plotter.start({})) << plotter.error();
        Command command;
        command.argv = {PENSPOOL_BACKEND_BINARY, "12", "user", "drawing.plt", "1", "",
                        dir.file("d00012-001")};
        command.environment["DEVICE_URI"] = "penspool:" + plotter.line() + "?" + FAST_QUEUE;
        unplug_plotter_after(command, tools, plotter, 1000, error);

        PlainRun run = run_without_terminal(command);
        EXPECT_TRUE(run.status.exited);
        EXPECT_EQ(run.status.code, 6) << run.errors;
        EXPECT_TRUE(
            run.errors.ends_with("ERROR: The line to the plotter was lost; the job will be "
                                 "tried again from its start\n"))
            << run.errors;
        ASSERT_TRUE(plotter.finish(true));
        EXPECT_TRUE(exactly(content.substr(0, 1000))(plotter.received()));
    }
}

// A scheduler whose backend lists the ports of a fake machine.
class CupsBackendListingTest : public CupsBackendTest {
  protected:
    std::vector<std::string> variables() override {
        build_machine(machine);
        return {"PENSPOOL_SYSROOT=" + machine};
    }
    std::string machine = temp.file("machine");
};

TEST_F(CupsBackendListingTest, LpinfoShowsTheBackendsDevices) {
    PlainRun brief = cups.client({"/usr/sbin/lpinfo", "-v"});
    ASSERT_TRUE(brief.status.exited && brief.status.code == 0) << brief.errors;
    EXPECT_EQ(brief.output, "serial penspool:/dev/serial/by-id/usb-Plotter_Bridge-if00\n");

    PlainRun full = cups.client({"/usr/sbin/lpinfo", "-l", "-v"});
    EXPECT_EQ(full.output,
              "Device: uri = penspool:/dev/serial/by-id/usb-Plotter_Bridge-if00\n"
              "        class = serial\n"
              "        info = Plotter (PENSPOOL) on Plotter Bridge (ttyACM0)\n"
              "        make-and-model = Unknown\n"
              "        device-id = \n"
              "        location = \n");
}

}  // namespace
}  // namespace penspool::e2e
