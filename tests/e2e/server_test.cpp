// The printer application against real clients: a private penspool-server
// on 127.0.0.1, plotters added with its own subcommands on virtual plotters'
// lines, and jobs sent with ipptool and its standard print-job test, as an
// IPP client on another machine sends them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "harness/http_client.h"
#include "harness/plotter_run.h"
#include "harness/printer_app.h"
#include "harness/private_cupsd.h"
#include "harness/strokes.h"
#include "resume/resume_point.h"
#include "resume/resume_record.h"
#include "testing/child_process.h"
#include "testing/ser2net_server.h"

namespace penspool::e2e {
namespace {

// The URI options of a plotter that takes bytes as fast as the line's rate.
const std::string FAST_LINE = "handshake=xonxoff&baud=57600";
const std::string HPGL = "application/vnd.hp-HPGL";
const std::string DRAWING_FILE = std::string(EXAMPLES_DIR) + "/../tests/data/hp2xx/win_1.hp";
// A pen that draws slowly enough that the plotter's buffer is still full
// when a send stops; the line itself is fast.
const std::vector<std::string> SLOW_PEN = {"--draw-speed", "200,400,4,2,5", "--buffer", "256"};
constexpr std::chrono::milliseconds DRAWING_DEADLINE{120000};

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path.empty());
        ASSERT_TRUE(server.start()) << server.error();
    }
    void TearDown() override {
        // A server that ends badly (a sanitizer's report) shows why too.
        const bool stopped = server.stop();
        if (HasFailure() || !stopped) {
            const std::string log = server.log();
            std::cerr << "The server's log ends:\n"
                      << (log.size() > LOG_SHOWN ? log.substr(log.size() - LOG_SHOWN) : log)
                      << "\n";
        }
        EXPECT_TRUE(stopped);
    }

    std::string line_of(const std::string& name) const { return temp.file(name + ".line"); }
    // Plotter `name` on its line with `options`, and its printer.
    VirtualPlotter& plotter_printer(const std::string& name,
                                    const std::vector<std::string>& options = {}) {
        VirtualPlotter& plotter = start_plotter(name, options);
        add_printer(name);
        return plotter;
    }
    void add_printer(const std::string& name, const std::string& options = FAST_LINE,
                     const std::string& driver = "raw") {
        PlainRun added =
            server.add_printer(name, "penspool:" + line_of(name) + "?" + options, driver);
        EXPECT_TRUE(added.status.exited && added.status.code == 0) << added.output << added.errors;
    }
    VirtualPlotter& start_plotter(const std::string& name,
                                  const std::vector<std::string>& options) {
        std::string directory = temp.file(name);
        EXPECT_EQ(mkdir(directory.c_str(), 0700), 0);
        plotters.push_back(std::make_unique<VirtualPlotter>(tools, directory));
        std::vector<std::string> words = {"--link", line_of(name)};
        words.insert(words.end(), options.begin(), options.end());
        VirtualPlotter& plotter = *plotters.back();
        EXPECT_TRUE(plotter.start(words)) << plotter.error();
        return plotter;
    }
    std::string job_file(const std::string& name, const std::string& content) {
        std::string path = temp.file(name);
        EXPECT_TRUE(write_file(path, content));
        return path;
    }
    ::testing::AssertionResult completed(const std::string& printer, int job) {
        if (server.wait_job_state(printer, job, "completed"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "job " << job << " is " << server.job_state(printer, job);
    }

    // A configuration file of a 7475A with two pen stalls.
    std::string two_stalls() { return job_file("two-stalls.plt", "MODEL = 7475A\nPENS = 2\n"); }
    std::string reasons(const std::string& printer) const {
        return server.printer_attribute(printer, "printer-state-reasons");
    }
    // The records and documents in the server's job journal.
    std::vector<std::string> journal_files() const { return files_in("state/journal"); }
    // The resume records the server keeps of its jobs.
    std::vector<std::string> resume_records() const { return files_in("state/resume"); }
    std::vector<std::string> files_in(const std::string& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp.file(directory)))
            names.push_back(entry.path().filename().string());
        return names;
    }
    bool offline(const std::string& printer) const {
        return reasons(printer).find("offline") != std::string::npos;
    }

    // The resume records the server keeps, read back.
    std::vector<ResumeRecord> records_kept() const {
        std::vector<ResumeRecord> found;
        for (const std::string& name : resume_records()) {
            ResumeRecord record;
            if (parse_resume_record(file_text(temp.file("state/resume/" + name)), record))
                found.push_back(record);
        }
        return found;
    }
    // The printer's held job, once there is one; 0 at the deadline.
    int held_job(const std::string& printer) {
        int held = 0;
        wait_until([&] {
            for (const auto& [id, state] : server.active_jobs(printer))
                if (state == "pending-held")
                    held = id;
            return held > 0;
        });
        return held;
    }
    // Posts the plotter page's form `action` for `job` with `fields` as its
    // button does, with the page's key read from the page: the answer's
    // status line.
    std::string press(const std::string& printer, const std::string& action, int job,
                      const std::string& fields) {
        const std::string path = "/" + printer + "/plotter";
        const std::string marker = "name=\"session\" value=\"";
        const std::string page = http_exchange(server.port(),
                                               "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                   std::to_string(server.port()) + "\r\n\r\n",
                                               "\"><input type=\"hidden\" name=\"action\"");
        const std::size_t at = page.find(marker);
        if (at == std::string::npos)
            return "no form key on the page: " + page.substr(0, 300);
        const std::size_t from = at + marker.size();
        return post_form(server.port(), path,
                         "session=" + page.substr(from, page.find('"', from) - from) +
                             "&action=" + action + "&job-id=" + std::to_string(job) + fields);
    }

    static constexpr std::size_t LOG_SHOWN = 6000;
    const Tools tools = built_tools();
    TempDir temp;
    PrinterApp server{PENSPOOL_SERVER_BINARY, temp.path};
    std::vector<std::unique_ptr<VirtualPlotter>> plotters;
};

// HP-GL and raw data reach the plotter as they were sent, every byte value
// included.
TEST_F(ServerTest, AJobReachesThePlotterByteExactInEitherFormat) {
    const std::string content = plain_plot(3000) + std::string("\x1b.K\x00\xff\r\n", 7);
    const std::string path = job_file("drawing.plt", content);
    for (const auto& [name, format] :
         {std::pair{std::string("hpgl"), HPGL},
          std::pair{std::string("raw"), std::string("application/octet-stream")}}) {
        SCOPED_TRACE(format);
        VirtualPlotter& plotter = plotter_printer(name);
        EXPECT_NE(server.command({"printers"}).output.find(name + "\n"), std::string::npos);
        int job = server.print(name, path, format);
        ASSERT_GT(job, 0) << server.error();
        EXPECT_TRUE(completed(name, job));
        ASSERT_TRUE(plotter.finish(true));
        EXPECT_TRUE(exactly(content)(plotter.received()));
    }
}

TEST_F(ServerTest, CopiesAreSentOneAfterTheOther) {
    VirtualPlotter& plotter = plotter_printer("plotter1");
    const std::string content = plain_plot(700);
    int job = server.print_copies("plotter1", job_file("drawing.plt", content), HPGL, 3);
    ASSERT_GT(job, 0) << server.error();
    EXPECT_TRUE(completed("plotter1", job));
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content + content + content)(plotter.received()));
}

// Each printer's job runs beside the other's: both plotters take bytes
// before either job is done.
TEST_F(ServerTest, TwoPlottersPrintAtOnceEachByteExact) {
    VirtualPlotter& first = plotter_printer("plotter1", {"--baud", "9600"});
    VirtualPlotter& second = plotter_printer("plotter2", {"--baud", "9600"});
    const std::string one = plain_plot(4000);
    const std::string two = plain_plot(4400);
    int jobOne = server.print("plotter1", job_file("one.plt", one), HPGL);
    int jobTwo = server.print("plotter2", job_file("two.plt", two), HPGL);
    ASSERT_GT(jobOne, 0) << server.error();
    ASSERT_GT(jobTwo, 0) << server.error();
    bool overlapped = false;
    wait_until([&] {
        std::size_t a = first.received().size();
        std::size_t b = second.received().size();
        overlapped = overlapped || (a > 0 && b > 0 && a < one.size() && b < two.size());
        return overlapped || (a == one.size() && b == two.size());
    });
    EXPECT_TRUE(overlapped);
    EXPECT_TRUE(completed("plotter1", jobOne));
    EXPECT_TRUE(completed("plotter2", jobTwo));
    ASSERT_TRUE(first.finish(true));
    ASSERT_TRUE(second.finish(true));
    EXPECT_TRUE(exactly(one)(first.received()));
    EXPECT_TRUE(exactly(two)(second.received()));
}

// A plotter that holds its line off holds up its own job only, and shows as
// the printer's reason "other" while it does: the other printer's job
// prints whole meanwhile.
TEST_F(ServerTest, APlotterThatHoldsItsLineOffDelaysNoOther) {
    VirtualPlotter& held = plotter_printer("plotter1", {"--hold-xoff"});
    VirtualPlotter& free = plotter_printer("plotter2");
    const std::string content = plain_plot(3000);
    int heldJob = server.print("plotter1", job_file("one.plt", plain_plot(3000)), HPGL);
    ASSERT_GT(heldJob, 0) << server.error();
    ASSERT_TRUE(held.wait_received(1));
    EXPECT_TRUE(wait_until([&] { return reasons("plotter1").find("other") != std::string::npos; }))
        << reasons("plotter1");
    int freeJob = server.print("plotter2", job_file("two.plt", content), HPGL);
    ASSERT_GT(freeJob, 0) << server.error();
    EXPECT_TRUE(completed("plotter2", freeJob));
    ASSERT_TRUE(free.finish(true));
    EXPECT_TRUE(exactly(content)(free.received()));
    EXPECT_EQ(server.job_state("plotter1", heldJob), "processing");
    server.command({"cancel", "-d", "plotter1", "-j", std::to_string(heldJob)});
    EXPECT_TRUE(server.wait_job_state("plotter1", heldJob, "canceled"));
    EXPECT_TRUE(wait_until([&] { return reasons("plotter1").find("other") == std::string::npos; }))
        << reasons("plotter1");
    EXPECT_TRUE(held.finish(true));
}

// A cancel reaches the job's send path while the plotter holds the line off:
// the job ends canceled at once and the plotter gets nothing more.
TEST_F(ServerTest, ACancelWhileTheLineIsHeldEndsTheJob) {
    VirtualPlotter& plotter = plotter_printer("plotter1", {"--hold-xoff"});
    int job = server.print("plotter1", job_file("drawing.plt", plain_plot(3000)), HPGL);
    ASSERT_GT(job, 0) << server.error();
    ASSERT_TRUE(plotter.wait_received(1));
    ASSERT_TRUE(server.wait_job_state("plotter1", job, "processing"));
    PlainRun canceled = server.command({"cancel", "-d", "plotter1", "-j", std::to_string(job)});
    EXPECT_TRUE(canceled.status.exited && canceled.status.code == 0) << canceled.errors;
    EXPECT_TRUE(server.wait_job_state("plotter1", job, "canceled"))
        << server.job_state("plotter1", job);
    const std::size_t atCancel = plotter.received().size();
    EXPECT_LT(atCancel, 3000u);
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_EQ(plotter.received().size(), atCancel);
    // A canceled job leaves no resume record to go on from.
    EXPECT_TRUE(resume_records().empty());
}

// A plotter whose device is not there (an adapter unplugged, a serial
// server that does not listen) shows "offline" and its job waits; once the
// device is there, the job prints. lpstat shows it as ipptool does. The
// framework stops the printer while it cannot open a local device; a
// network device is tried by the job itself.
TEST_F(ServerTest, AMissingDeviceShowsOfflineAndTheJobPrintsOnceItIsThere) {
    struct Case {
        std::string name;
        std::string printerState;
        bool network;
    };
    const std::vector<Case> cases = {
        {"local", "stopped", false},
        {"network", "processing", true},
    };
    const std::string content = plain_plot(1500);
    const std::string path = job_file("drawing.plt", content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ser2netOptions bridge;
        bridge.accepter = Ser2netAccepter::TCP;
        bridge.port = closed_loopback_port();
        ASSERT_NE(bridge.port, 0);
        PlainRun added = server.add_printer(
            c.name,
            c.network ? "penspool:tcp://127.0.0.1:" + std::to_string(bridge.port) + "?" + FAST_LINE
                      : "penspool:" + line_of(c.name) + "?" + FAST_LINE);
        ASSERT_TRUE(added.status.exited && added.status.code == 0) << added.errors;
        int job = server.print(c.name, path, HPGL);
        ASSERT_GT(job, 0) << server.error();
        EXPECT_TRUE(wait_until([&] {
            return server.printer_state(c.name) == c.printerState && offline(c.name);
        })) << server.printer_state(c.name)
            << " " << reasons(c.name);
        EXPECT_EQ(server.job_state(c.name, job), "processing");
        const std::string listed = server.lpstat({"-l", "-p", c.name}).output;
        EXPECT_NE(listed.find("Alerts: offline"), std::string::npos) << listed;

        VirtualPlotter& plotter = start_plotter(c.name, {});
        Ser2netServer serialServer;
        if (c.network) {
            bridge.device = plotter.line();
            start_ser2net(serialServer, bridge);
            ASSERT_TRUE(serialServer.failure.empty()) << serialServer.failure;
        }
        EXPECT_TRUE(completed(c.name, job));
        ASSERT_TRUE(plotter.wait_received(content.size()));
        stop_ser2net(serialServer);
        ASSERT_TRUE(plotter.finish(true));
        EXPECT_TRUE(exactly(content)(plotter.received()));
        EXPECT_TRUE(wait_until([&] { return !offline(c.name); })) << reasons(c.name);
    }
}

// A job that had not ended when its send stopped comes back held, so that
// nothing is drawn over a half-drawn sheet unasked; released, it prints
// from its start, with its copies. The server is killed mid-job, which
// stops its job's send as a cancel does, and started again; or the line
// goes mid-job, which stops the printer too.
TEST_F(ServerTest, AnUnfinishedJobComesBackHeldAndPrintsWholeOnceReleased) {
    struct Case {
        std::string name;
        std::vector<std::string> plotterOptions;
        std::function<void(PrinterApp&)> interrupt;
        bool printerStops;
    };
    const std::vector<Case> cases = {
        {"server killed",
         {"--hold-xoff-after", "1000"},
         [](PrinterApp& app) {
             ASSERT_TRUE(app.crash());
             ASSERT_TRUE(app.start()) << app.error();
         },
         false},
        {"line lost", {"--hangup-after", "1000"}, [](PrinterApp&) {}, true},
    };
    const std::string content = plain_plot(3000);
    const std::string path = job_file("drawing.plt", content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.printerStops ? "lost" : "killed";
        VirtualPlotter& first = plotter_printer(name, c.plotterOptions);
        int job = server.print_copies(name, path, HPGL, 2);
        ASSERT_GT(job, 0) << server.error();
        ASSERT_TRUE(first.wait_received(1000));
        c.interrupt(server);
        ASSERT_TRUE(first.finish(true));
        EXPECT_LT(first.received().size(), content.size());

        int held = 0;
        EXPECT_TRUE(wait_until([&] {
            for (const auto& [id, state] : server.active_jobs(name))
                if (state == "pending-held")
                    held = id;
            return held > 0;
        })) << server.log();
        ASSERT_GT(held, 0);
        EXPECT_EQ(server.active_jobs(name).size(), 1u);
        if (c.printerStops) {
            EXPECT_EQ(server.printer_state(name), "stopped");
            EXPECT_TRUE(offline(name)) << reasons(name);
            EXPECT_EQ(server.job_state(name, job), "aborted");
        }

        plotters.push_back(std::make_unique<VirtualPlotter>(tools, temp.file(name)));
        VirtualPlotter& second = *plotters.back();
        ASSERT_TRUE(second.start({"--link", line_of(name)})) << second.error();
        if (c.printerStops) {
            PlainRun resumed = server.command({"resume", "-d", name});
            EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.errors;
        }
        EXPECT_EQ(server.job_state(name, held), "pending-held");
        ASSERT_TRUE(server.release(name, held));
        EXPECT_TRUE(completed(name, held));
        ASSERT_TRUE(second.finish(true));
        EXPECT_TRUE(exactly(content + content)(second.received()));
        // Once the job has ended, the journal keeps nothing of it, nor its
        // resume record.
        EXPECT_TRUE(wait_until([&] { return journal_files().empty(); }))
            << journal_files().size() << " files are left";
        EXPECT_TRUE(resume_records().empty());
    }
}

// A job stopped part-way is held with "Continue job"; continued, the two
// parts draw the whole drawing, only what lay between the resume point and
// what was sent is drawn twice, and nothing of the job is left in the
// journal or among the resume records.
TEST_F(ServerTest, AStoppedJobContinuedFromThePageDrawsTheRest) {
    struct Case {
        std::string name;
        bool killed;  ///< the server is killed, else the line goes
        double at;    ///< the stop, as a share of the file's bytes received
    };
    // With the buffer query the plotter tells what it still holds, so the
    // resume point lies well inside the file (without it, a line's own
    // queue is allowed for too, more than this drawing's half).
    const std::vector<Case> cases = {
        {"line lost", false, 0.5},
        {"server killed", true, 0.7},
    };
    const std::string BUFFER_QUERY = "handshake=bufferquery&baud=57600";
    // A plotter with the slow pen on printer `name`'s line, each in turn.
    auto slow_plotter = [&](const std::string& name,
                            std::vector<std::string> options) -> VirtualPlotter& {
        mkdir(temp.file(name).c_str(), 0700);
        plotters.push_back(std::make_unique<VirtualPlotter>(tools, temp.file(name)));
        options.insert(options.begin(), {"--link", line_of(name)});
        options.insert(options.end(), SLOW_PEN.begin(), SLOW_PEN.end());
        EXPECT_TRUE(plotters.back()->start(options)) << plotters.back()->error();
        return *plotters.back();
    };
    const std::string plot = file_text(DRAWING_FILE);
    add_printer("whole", BUFFER_QUERY);
    VirtualPlotter& whole = slow_plotter("whole", {"--strokes", temp.file("whole.strokes")});
    int wholeJob = server.print("whole", DRAWING_FILE, HPGL);
    ASSERT_GT(wholeJob, 0) << server.error();
    EXPECT_TRUE(server.wait_job_state("whole", wholeJob, "completed", DRAWING_DEADLINE));
    ASSERT_TRUE(whole.finish(true));
    StrokeFile wholeStrokes = read_stroke_file(temp.file("whole.strokes"));
    ASSERT_EQ(wholeStrokes.error, "");
    const std::vector<StrokeMark> drawnWhole = marks_of(wholeStrokes, 1);
    ASSERT_FALSE(drawnWhole.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.killed ? "killed" : "lost";
        add_printer(name, BUFFER_QUERY);

        const auto stopAt = static_cast<std::size_t>(static_cast<double>(plot.size()) * c.at);
        std::vector<std::string> options = {"--strokes", temp.file(name + ".strokes")};
        if (!c.killed)
            options.insert(options.end(), {"--hangup-after", std::to_string(stopAt)});
        VirtualPlotter& first = slow_plotter(name, options);
        int job = server.print(name, DRAWING_FILE, HPGL);
        ASSERT_GT(job, 0) << server.error();
        if (c.killed) {
            ASSERT_TRUE(first.wait_received(stopAt, DRAWING_DEADLINE));
            ASSERT_TRUE(server.crash());
            ASSERT_TRUE(server.start()) << server.error();
        }
        ASSERT_TRUE(first.finish(true));
        const auto handed = static_cast<std::int64_t>(first.received().size());
        ASSERT_LT(handed, static_cast<std::int64_t>(plot.size()));

        int held = held_job(name);
        ASSERT_GT(held, 0) << server.log();
        std::vector<ResumeRecord> kept = records_kept();
        ASSERT_EQ(kept.size(), 1u);
        const ResumeRecord record = kept[0];
        EXPECT_LE(record.drawnTo, record.sentTo);
        EXPECT_GT(record.sentTo, 0);

        VirtualPlotter& second =
            slow_plotter(name, {"--strokes", temp.file(name + ".strokes"), "--strokes-append"});
        if (!c.killed) {
            PlainRun resumed = server.command({"resume", "-d", name});
            EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.errors;
        }
        EXPECT_EQ(press(name, "continue-job", held, "&from=drawn"), "HTTP/1.1 302 Found");
        EXPECT_TRUE(server.wait_job_state(name, held, "completed", DRAWING_DEADLINE))
            << server.job_state(name, held);
        ASSERT_TRUE(second.finish(true));
        EXPECT_LT(second.received().size(), plot.size()) << "the job was sent whole again";

        StrokeFile parts = read_stroke_file(temp.file(name + ".strokes"));
        ASSERT_EQ(parts.error, "");
        // A stop inside a number leaves the plotter an instruction cut short,
        // which the end of its line carries out: the stopped part's marks are
        // those of the bytes before its last.
        const std::vector<StrokeMark> stopped = marks_of(parts, 1);
        ASSERT_FALSE(stopped.empty());
        const std::int64_t lastByte =
            std::max_element(stopped.begin(), stopped.end(), [](const auto& a, const auto& b) {
                return a.byte < b.byte;
            })->byte;
        StrokeComparison compared = compare_strokes(
            drawnWhole, {marks_by_bytes(stopped, 0, lastByte - 1), marks_of(parts, 2)});
        SCOPED_TRACE("L " + std::to_string(record.drawnTo) + ", U " +
                     std::to_string(record.sentTo));
        EXPECT_TRUE(parts_draw_the_whole(compared));
        ResumePoint point;
        ASSERT_TRUE(find_resume_point_in_file(DRAWING_FILE.c_str(), record.drawnTo, {}, point));
        // A killed server sent on after the record it kept last.
        const std::int64_t sent = c.killed ? handed : record.sentTo;
        EXPECT_TRUE(twice_only_among(compared, marks_by_bytes(drawnWhole, point.goOnFrom, sent)));

        EXPECT_TRUE(wait_until([&] { return journal_files().empty(); }))
            << journal_files().size() << " files are left in the journal";
        EXPECT_TRUE(resume_records().empty());
    }
}

// A server asked to end mid-job, by a signal (systemctl stop sends SIGTERM,
// Ctrl-C SIGINT) or by its shutdown subcommand, first stops the send as a
// cancel does: the plotter throws away what it holds, lifts the pen and gets
// nothing after. The job is not counted done: started again, the server
// holds it. The jobs held from the cases before keep no server waiting
// (the framework would wait a minute for them) and come back held again.
TEST_F(ServerTest, AServerEndedMidJobLiftsThePenAndHoldsTheJob) {
    struct Case {
        std::string name;
        std::function<bool(PrinterApp&)> end;
    };
    const std::vector<Case> cases = {
        {"sigterm", [](PrinterApp& app) { return app.end_with(SIGTERM); }},
        {"sigint", [](PrinterApp& app) { return app.end_with(SIGINT); }},
        {"shutdown", [](PrinterApp& app) { return app.stop(); }},
    };
    const std::string content = plain_plot(16 * 1024);
    const std::string path = job_file("drawing.plt", content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualPlotter& plotter = start_plotter(
            c.name,
            {"--baud", "9600", "--buffer", "1024", "--plot-rate", "300", "--handshake", "none"});
        add_printer(c.name, "handshake=bufferquery&baud=9600");
        int job = server.print(c.name, path, HPGL);
        ASSERT_GT(job, 0) << server.error();
        ASSERT_TRUE(plotter.wait_received(1500));
        ASSERT_TRUE(c.end(server)) << server.log();
        ASSERT_TRUE(plotter.wait_quiet(std::chrono::milliseconds(1000)));
        const std::string received = plotter.received();
        EXPECT_TRUE(received.ends_with("\033.KPU;"))
            << received.substr(received.size() - std::min<std::size_t>(received.size(), 40));
        EXPECT_LT(received.size(), content.size());

        ASSERT_TRUE(server.start()) << server.error();
        int held = 0;
        EXPECT_TRUE(wait_until([&] {
            for (const auto& [id, state] : server.active_jobs(c.name))
                if (state == "pending-held")
                    held = id;
            return held > 0;
        })) << server.log();
        ASSERT_GT(held, 0);
        EXPECT_EQ(server.job_state(c.name, job), "aborted");
        EXPECT_EQ(server.active_jobs(c.name).size(), 1u);
        ASSERT_TRUE(plotter.finish(true));
        EXPECT_EQ(plotter.received(), received);
        EXPECT_EQ(plotter.stats().bufferDiscards, 1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jobs = server.active_jobs(c.name);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].second, "pending-held");
    }
}

// The plotter's page asks for its status document twice a second. Once the
// server is ending, it answers 503 and ends the connection, so that no
// page's connection waits in a thread of the server as it ends (the
// framework frees what such a thread reads, and the page's next question
// crashed the ending server). A server ends once its jobs have: here the
// job waits for its device, which comes after the end was asked, so the job
// is not sent but kept.
TEST_F(ServerTest, AnEndingServerTellsThePageAndEndsItsConnection) {
    add_printer("plotter1");
    int job = server.print("plotter1", job_file("drawing.plt", plain_plot(500)), HPGL);
    ASSERT_GT(job, 0) << server.error();
    ASSERT_TRUE(wait_until([&] { return offline("plotter1"); })) << reasons("plotter1");
    PlainRun asked = server.command({"shutdown"});
    ASSERT_TRUE(asked.status.exited && asked.status.code == 0) << asked.errors;

    int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /plotter1/plotter/status HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(server.port()) + "\r\n\r\n";
    ASSERT_EQ(write(connection, request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    // read_all reads until the server ends the connection, or its deadline.
    const std::string answer = read_all(connection, std::chrono::milliseconds(5000));
    char more = 0;
    const ssize_t after = recv(connection, &more, 1, MSG_DONTWAIT);
    close(connection);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_EQ(after, 0) << "the connection is still open";

    VirtualPlotter& plotter = start_plotter("plotter1", {});
    EXPECT_EQ(wait_for_exit(server.pid(), std::chrono::milliseconds(10000)), 0);
    ASSERT_TRUE(plotter.finish(false));
    EXPECT_EQ(plotter.received(), "");
    ASSERT_TRUE(server.start()) << server.error();
    const auto jobs = server.active_jobs("plotter1");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].second, "pending-held");
}

// A plotter's error fails the job, and the job says what the error means.
TEST_F(ServerTest, APlotterErrorFailsTheJobWithItsMeaning) {
    start_plotter("plotter1", {"--inject-error", "16", "--inject-error-after", "100"});
    add_printer("plotter1", "handshake=bufferquery&baud=57600");
    int job = server.print("plotter1", job_file("drawing.plt", plain_plot(1500)), HPGL);
    ASSERT_GT(job, 0) << server.error();
    EXPECT_TRUE(server.wait_job_state("plotter1", job, "aborted"))
        << server.job_state("plotter1", job);
    EXPECT_EQ(server.job_attribute("plotter1", job, "job-state-message"),
              "The plotter reports error 16: input buffer overflow");
    EXPECT_EQ(server.printer_state("plotter1"), "idle");
}

// A job that needs a pen change waits for it, asked on the plotter's page:
// the plotter has put its pen back, the printer shows marker-supply-empty
// (to ipptool's standard get-printer-attributes test and to lpstat), and the
// job's message is the prompt. A cancel ends the wait: the reason goes, and
// the plotter gets nothing more.
TEST_F(ServerTest, AJobThatNeedsAPenChangeWaitsWithItsReasonAndPrompt) {
    VirtualPlotter& plotter = start_plotter("plotter1", {});
    add_printer("plotter1", FAST_LINE + "&config=" + two_stalls());
    const std::string beforePen3 = "IN;SP1;PD100,0;PU;SP2;PD0,100;PU;";
    int job =
        server.print("plotter1", job_file("pens.plt", beforePen3 + "SP3;PD100,100;PU;SP0;"), HPGL);
    ASSERT_GT(job, 0) << server.error();
    const std::string putAway = beforePen3 + "SP0;";
    ASSERT_TRUE(plotter.wait_received(putAway.size()));
    const std::string prompt =
        "Put pen 3 in stall 1 when the plotter has stopped, then press a key";
    EXPECT_TRUE(wait_until([&] {
        return server.job_attribute("plotter1", job, "job-state-message") == prompt;
    })) << server.job_attribute("plotter1", job, "job-state-message");
    PlainRun attributes = server.ipptool({"-tv", server.printer_uri("plotter1"),
                                          "/usr/share/cups/ipptool/get-printer-attributes.test"});
    EXPECT_NE(attributes.output.find("printer-state-reasons (keyword) = marker-supply-empty"),
              std::string::npos)
        << attributes.output << attributes.errors;
    const std::string listed = server.lpstat({"-l", "-p", "plotter1"}).output;
    EXPECT_NE(listed.find("Alerts: marker-supply-empty"), std::string::npos) << listed;
    EXPECT_EQ(server.job_state("plotter1", job), "processing");
    ASSERT_TRUE(plotter.wait_quiet(std::chrono::milliseconds(300)));
    EXPECT_TRUE(exactly(putAway)(plotter.received()));

    server.command({"cancel", "-d", "plotter1", "-j", std::to_string(job)});
    EXPECT_TRUE(server.wait_job_state("plotter1", job, "canceled"))
        << server.job_state("plotter1", job);
    EXPECT_TRUE(wait_until([&] { return reasons("plotter1") == "none"; })) << reasons("plotter1");
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(putAway)(plotter.received()));
}

// A pen selected in a way no rewrite reaches (the ":" flag of PE) must find
// its own stall: otherwise the job cannot be sent, and is refused before a
// byte with the reason.
TEST_F(ServerTest, AJobWhosePolylinePenNoStallHoldsIsRefused) {
    VirtualPlotter& plotter = start_plotter("plotter1", {});
    add_printer("plotter1", FAST_LINE + "&config=" + two_stalls());
    const std::string polyline =
        std::string("IN;SP1;PE:") + static_cast<char>(191 + 2 * 3) + "<=\xbf\xbfG\xc2\xbf;";
    int job = server.print("plotter1", job_file("pe.plt", polyline), HPGL);
    ASSERT_GT(job, 0) << server.error();
    EXPECT_TRUE(server.wait_job_state("plotter1", job, "aborted"))
        << server.job_state("plotter1", job);
    const std::string message = server.job_attribute("plotter1", job, "job-state-message");
    EXPECT_EQ(message.rfind("Pen 3 is selected by the ", 0), 0u) << message;
    EXPECT_NE(message.find("flag of PE at offset 10, and no stall holds it (PENS=2)"),
              std::string::npos)
        << message;
    ASSERT_TRUE(plotter.finish(false));
    EXPECT_EQ(plotter.received(), "");
}

// The printers, their drivers, devices and settings are kept across a
// restart: a job after it prints as before.
TEST_F(ServerTest, PrintersAndTheirSettingsSurviveARestart) {
    add_printer("plotter1", FAST_LINE, "hpgl-7475a");
    PlainRun modified = server.command({"modify", "-d", "plotter1", "-o", "print-quality=high"});
    ASSERT_TRUE(modified.status.exited && modified.status.code == 0) << modified.errors;
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start()) << server.error();

    EXPECT_EQ(server.command({"printers"}).output, "plotter1\n");
    EXPECT_EQ(server.printer_attribute("plotter1", "print-quality-default"), "high");
    EXPECT_EQ(server.printer_attribute("plotter1", "printer-make-and-model"),
              "HP-GL plotter, HP 7475A");
    VirtualPlotter& plotter = start_plotter("plotter1", {});
    const std::string content = plain_plot(900);
    int job = server.print("plotter1", job_file("drawing.plt", content), HPGL);
    ASSERT_GT(job, 0) << server.error();
    EXPECT_TRUE(completed("plotter1", job));
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content)(plotter.received()));
}

// Records in the job journal that are not the server's own are left as
// they are with a line in the log, and bring back no job.
TEST_F(ServerTest, AJournalRecordThatCannotBeReadIsLeft) {
    add_printer("plotter1");
    ASSERT_TRUE(server.stop());
    const std::string journal = temp.file("state/journal");
    const std::vector<std::pair<std::string, std::string>> records = {
        {"p1-j1.job", std::string("\x00\xff\x1b garbage\n", 12)},
        {"p1-j2.job",
         "printer=plotter1\njob=2\nname=x\nuser=u\nformat=application/"
         "octet-stream\ncopies=1\ndocument=../../drawing.plt\n"},
        {"p1-j3.job", "printer=plotter1\njob=3\n"},
    };
    job_file("drawing.plt", plain_plot(100));
    for (const auto& [name, text] : records) ASSERT_TRUE(write_file(journal + "/" + name, text));
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_TRUE(server.active_jobs("plotter1").empty());
    const std::string log = server.log();
    for (const auto& [name, text] : records) {
        SCOPED_TRACE(name);
        EXPECT_NE(log.find("record " + name + " is left as it is"), std::string::npos);
        EXPECT_EQ(file_text(journal + "/" + name), text);
    }
}

// A plotter behind a serial server on the network, over RFC 2217 and raw TCP.
TEST_F(ServerTest, AJobToAPlotterBehindSer2netPrints) {
    const std::string content = plain_plot(1800);
    const std::string path = job_file("drawing.plt", content);
    for (const auto& [scheme, accepter] :
         {std::pair{std::string("rfc2217"), Ser2netAccepter::RFC2217},
          std::pair{std::string("tcp"), Ser2netAccepter::TCP}}) {
        SCOPED_TRACE(scheme);
        VirtualPlotter& plotter = start_plotter("plotter-" + scheme, {});
        Ser2netServer bridge;
        Ser2netOptions options;
        options.accepter = accepter;
        options.device = plotter.line();
        start_ser2net(bridge, options);
        ASSERT_TRUE(bridge.failure.empty()) << bridge.failure;
        const std::string name = "plotter-" + scheme;
        PlainRun added = server.add_printer(
            name,
            "penspool:" + scheme + "://127.0.0.1:" + std::to_string(bridge.port) + "?" + FAST_LINE);
        ASSERT_TRUE(added.status.exited && added.status.code == 0) << added.errors;
        int job = server.print(name, path, HPGL);
        ASSERT_GT(job, 0) << server.error();
        EXPECT_TRUE(completed(name, job));
        ASSERT_TRUE(plotter.wait_received(content.size()));
        stop_ser2net(bridge);
        ASSERT_TRUE(plotter.finish(true));
        EXPECT_TRUE(exactly(content)(plotter.received()));
    }
}

// Only plotter devices can be added: the framework's own socket:// and
// usb:// would pass by the send path.
TEST_F(ServerTest, APrinterOnAnotherDeviceSchemeIsRefused) {
    for (const std::string uri : {"socket://127.0.0.1:9100", "usb://Maker/Model?serial=1"}) {
        SCOPED_TRACE(uri);
        PlainRun added = server.add_printer("other", uri);
        EXPECT_TRUE(added.status.exited);
        EXPECT_NE(added.status.code, 0);
    }
    EXPECT_EQ(server.command({"printers"}).output, "");
}

// A PDF never reaches a plotter, whether it is sent as a PDF or as raw
// data, and its job says why.
TEST_F(ServerTest, APdfIsNotPrinted) {
    VirtualPlotter& plotter = plotter_printer("plotter1");
    const std::string pdf = job_file("page.pdf", "%PDF-1.4\n1 0 obj <<>> endobj\n%%EOF\n");
    for (const std::string format : {"application/pdf", "application/octet-stream"}) {
        SCOPED_TRACE(format);
        int job = server.print("plotter1", pdf, format);
        ASSERT_GT(job, 0) << server.error();
        EXPECT_TRUE(server.wait_job_state("plotter1", job, "aborted"))
            << server.job_state("plotter1", job);
        EXPECT_TRUE(wait_until([&] {
            return server.job_attribute("plotter1", job, "job-state-message") ==
                   "document-format-not-supported: a plotter takes HP-GL "
                   "(application/vnd.hp-HPGL) or raw data (application/octet-stream), not "
                   "application/pdf.";
        })) << server.job_attribute("plotter1", job, "job-state-message");
        EXPECT_NE(server.job_attribute("plotter1", job, "job-state-reasons")
                      .find("document-format-error"),
                  std::string::npos);
    }
    ASSERT_TRUE(plotter.finish(false));
    EXPECT_EQ(plotter.received(), "");
}

// Another machine's CUPS prints to the server through a raw queue for the
// plotter's IPP address, with lp, and CUPS's own ipp backend.
class ServerThroughCupsTest : public PrivateCupsdFixture {
  protected:
    std::vector<std::string> backends() override { return {"/usr/lib/cups/backend/ipp"}; }
};

TEST_F(ServerThroughCupsTest, LpToARawQueueOfThePlotterPrintsItByteExact) {
    const std::string directory = temp.file("app");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    PrinterApp server{PENSPOOL_SERVER_BINARY, directory};
    ASSERT_TRUE(server.start()) << server.error();
    VirtualPlotter plotter(built_tools(), temp.path);
    ASSERT_TRUE(plotter.start({"--link", temp.file("plotter1.line")})) << plotter.error();
    PlainRun added =
        server.add_printer("plotter1", "penspool:" + temp.file("plotter1.line") + "?" + FAST_LINE);
    ASSERT_TRUE(added.status.exited && added.status.code == 0) << added.errors;
    PlainRun queued = cups.add_raw_queue("plotter1", server.printer_uri("plotter1"));
    ASSERT_TRUE(queued.status.exited && queued.status.code == 0) << queued.errors;

    const std::string content = plain_plot(2000);
    ASSERT_TRUE(write_file(temp.file("drawing.plt"), content));
    int job = cups.print("plotter1", temp.file("drawing.plt"));
    ASSERT_GT(job, 0) << cups.error();
    EXPECT_TRUE(cups.wait_job_state("plotter1", job, "completed"))
        << cups.job_state("plotter1", job) << "\n"
        << cups.queue_state("plotter1");
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(content)(plotter.received()));
    EXPECT_TRUE(server.stop());
}

}  // namespace
}  // namespace penspool::e2e
