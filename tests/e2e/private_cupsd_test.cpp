// The private CUPS scheduler itself, proved with real jobs through Debian's
// own serial backend onto the virtual plotter: what the CUPS tests of the
// backend stand on.
#include "harness/private_cupsd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness/plotter_run.h"

namespace penspool::e2e {
namespace {

std::string serial_uri(const std::string& device) {
    return "serial:" + device + "?baud=9600+flow=soft";
}

// A test with a scheduler holding Debian's serial backend, and a plotter
// on a line of a fixed name.
class PrivateCupsdTest : public PrivateCupsdFixture {
  protected:
    std::vector<std::string> backends() override { return {DEBIAN_SERIAL_BACKEND}; }

    // Starts the plotter with `options` and adds queue plotter1 for it.
    void start_plotter_queue(const std::vector<std::string>& options) {
        std::vector<std::string> all = {"--link", line};
        all.insert(all.end(), options.begin(), options.end());
        ASSERT_TRUE(plotter.start(all)) << plotter.error();
        PlainRun added = cups.add_raw_queue("plotter1", serial_uri(line));
        ASSERT_TRUE(added.status.exited && added.status.code == 0) << added.errors;
    }
    PlainRun lpstat(const std::vector<std::string>& words) const {
        std::vector<std::string> argv = {"/usr/bin/lpstat"};
        argv.insert(argv.end(), words.begin(), words.end());
        return cups.client(argv);
    }

    Tools tools = built_tools();
    std::string line = temp.file("plotter1");
    VirtualPlotter plotter{tools, temp.path};
};

TEST_F(PrivateCupsdTest, RawQueueDeliversTheJobByteExactAndShowsItCompleted) {
    start_plotter_queue({});
    const std::string content = plot_with_every_byte(20000);
    const std::string path = temp.file("drawing.plt");
    ASSERT_TRUE(write_file(path, content));

    int job = cups.print("plotter1", path);
    ASSERT_GT(job, 0) << cups.error();
    ASSERT_TRUE(cups.wait_job_state("plotter1", job, "completed"))
        << "the job is " << cups.job_state("plotter1", job);
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content)(plotter.received()));

    const std::string name = "plotter1-" + std::to_string(job);
    EXPECT_NE(lpstat({"-W", "completed", "-o", "plotter1"}).output.find(name), std::string::npos);
    EXPECT_EQ(lpstat({"-o", "plotter1"}).output.find(name), std::string::npos);
}

TEST_F(PrivateCupsdTest, CancelEndsTheBackendAndShowsTheJobCancelled) {
    // 64 KB take more than a minute at 9600 baud.
    start_plotter_queue({"--baud", "9600"});
    const std::string content = plain_plot(64 * 1024);
    const std::string path = temp.file("long.plt");
    ASSERT_TRUE(write_file(path, content));
    std::vector<pid_t> before = cups.processes();

    int job = cups.print("plotter1", path);
    ASSERT_GT(job, 0) << cups.error();
    ASSERT_TRUE(plotter.wait_received(1000));
    std::vector<pid_t> backend = cups.started_since(before);
    ASSERT_FALSE(backend.empty()) << "no process of the job was found";

    ASSERT_EQ(cups.cancel("plotter1", job), "");
    EXPECT_TRUE(still_running(backend).empty());
    EXPECT_NE(
        lpstat({"-W", "completed", "-l", "-o", "plotter1"}).output.find("job-canceled-by-user"),
        std::string::npos);
    ASSERT_TRUE(plotter.finish(false));
    EXPECT_TRUE(part_of(content, 1000, content.size() - 1)(plotter.received()));
}

TEST_F(PrivateCupsdTest, StoppingMidJobLeavesNothingRunning) {
    start_plotter_queue({"--baud", "9600"});
    const std::string path = temp.file("long.plt");
    ASSERT_TRUE(write_file(path, plain_plot(64 * 1024)));
    ASSERT_GT(cups.print("plotter1", path), 0) << cups.error();
    ASSERT_TRUE(plotter.wait_received(1000));
    // The script, cupsd, the backend and the script's reader of its input.
    std::vector<pid_t> running = cups.processes();
    ASSERT_GE(running.size(), 4u);

    // The same as the owner dying: the script's input closes.
    EXPECT_TRUE(cups.stop());
    EXPECT_TRUE(still_running(running).empty());
}

// A backend that reports two devices in the forms CUPS reads: class, URI,
// make and model, info, and optionally the IEEE 1284 device id and the
// location.
constexpr const char* LISTING_BACKEND = R"(#!/bin/sh
[ $# -eq 0 ] || exit 1
echo 'direct listed:/dev/ttyUSB0 "HP 7475A" "HP 7475A on /dev/ttyUSB0" "MFG:HP;MDL:7475A;" "drawing office"'
echo 'serial listed:/dev/ttyS0?baud=9600 "Unknown" "Serial port 1"'
)";

class PrivateCupsdListingTest : public PrivateCupsdTest {
  protected:
    std::vector<std::string> backends() override {
        std::string lister = temp.file("listed");
        if (!write_file(lister, LISTING_BACKEND) || chmod(lister.c_str(), 0755) != 0)
            return {};
        return {DEBIAN_SERIAL_BACKEND, lister};
    }
};

TEST_F(PrivateCupsdListingTest, LpinfoListsWhatTheBackendsReportAndNothingElse) {
    PlainRun brief = cups.client({"/usr/sbin/lpinfo", "-v"});
    ASSERT_TRUE(brief.status.exited && brief.status.code == 0) << brief.errors;
    EXPECT_NE(brief.output.find("direct listed:/dev/ttyUSB0\n"), std::string::npos) << brief.output;
    EXPECT_NE(brief.output.find("serial listed:/dev/ttyS0?baud=9600\n"), std::string::npos)
        << brief.output;
    // Only the two backends given are there: no network backend of the
    // system's CUPS answers.
    std::istringstream lines(brief.output);
    for (std::string entry; std::getline(lines, entry);) {
        SCOPED_TRACE(entry);
        EXPECT_TRUE(entry.find(" listed:") != std::string::npos ||
                    entry.find(" serial:") != std::string::npos);
    }

    PlainRun full = cups.client({"/usr/sbin/lpinfo", "-l", "-v"});
    EXPECT_NE(full.output.find("Device: uri = listed:/dev/ttyUSB0\n"
                               "        class = direct\n"
                               "        info = HP 7475A on /dev/ttyUSB0\n"
                               "        make-and-model = HP 7475A\n"
                               "        device-id = MFG:HP;MDL:7475A;\n"
                               "        location = drawing office\n"),
              std::string::npos)
        << full.output;
}

}  // namespace
}  // namespace penspool::e2e
