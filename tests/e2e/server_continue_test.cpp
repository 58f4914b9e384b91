// "Continue job" of the printer application, judged by what the virtual
// plotter's pen drew: a job stopped part-way (its line lost, or the server
// killed and started again) comes back held with its resume record, and
// continued from the plotter's page it draws the rest. The two parts draw
// the whole drawing, and only strokes between the resume point and what was
// sent are drawn twice. A private penspool-server on 127.0.0.1; the page's
// form is posted as a browser posts it, with the page's own key.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "harness/plotter_run.h"
#include "harness/printer_app.h"
#include "harness/strokes.h"
#include "resume/resume_point.h"
#include "resume/resume_record.h"
#include "testing/child_process.h"

namespace penspool::e2e {
namespace {

const std::string HPGL = "application/vnd.hp-HPGL";
const std::string DRAWING_FILE = std::string(EXAMPLES_DIR) + "/../tests/data/hp2xx/win_1.hp";
// The pen draws slowly enough that the plotter's buffer is still full when
// the send stops; the line itself is fast.
const std::vector<std::string> DRAWING = {"--draw-speed", "200,400,4,2,5", "--buffer", "256"};
constexpr std::chrono::milliseconds JOB_DEADLINE{120000};

// One HTTP exchange with 127.0.0.1:`port`: the answer, read until it holds
// `until` (the server keeps the connection open after it); "" when none.
std::string http_exchange(std::uint16_t port, const std::string& request,
                          const std::string& until) {
    int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(connection, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        pollfd readable{connection, POLLIN, 0};
        while (answer.find(until) == std::string::npos &&
               poll(&readable, 1, static_cast<int>(CHILD_DEADLINE.count())) > 0) {
            ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(connection);
    return answer;
}

std::string form_escaped(const std::string& value) {
    std::string escaped;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            escaped += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    return escaped;
}

class ServerContinueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path.empty());
        ASSERT_TRUE(server.start()) << server.error();
    }
    void TearDown() override {
        if (HasFailure()) {
            const std::string log = server.log();
            std::ofstream("/tmp/continue-server.log") << log;
            std::cerr << "The server's log ends:\n"
                      << (log.size() > 6000 ? log.substr(log.size() - 6000) : log) << "\n";
        }
        EXPECT_TRUE(server.stop());
    }

    std::string line_of(const std::string& name) const { return temp.file(name + ".line"); }
    void add_printer(const std::string& name) {
        PlainRun added = server.add_printer(
            name, "penspool:" + line_of(name) + "?handshake=bufferquery&baud=57600");
        EXPECT_TRUE(added.status.exited && added.status.code == 0) << added.errors;
    }
    // A virtual plotter on printer `name`'s line with `options` and the
    // slow pen.
    VirtualPlotter& start_plotter(const std::string& name, std::vector<std::string> options) {
        std::string directory = temp.file(name);
        mkdir(directory.c_str(), 0700);
        plotters.push_back(std::make_unique<VirtualPlotter>(tools, directory));
        options.insert(options.begin(), {"--link", line_of(name)});
        options.insert(options.end(), DRAWING.begin(), DRAWING.end());
        VirtualPlotter& plotter = *plotters.back();
        EXPECT_TRUE(plotter.start(options)) << plotter.error();
        return plotter;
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
    // The resume records the server keeps.
    std::vector<ResumeRecord> records() const {
        std::vector<ResumeRecord> found;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(temp.file("state/resume"), error)) {
            ResumeRecord record;
            if (parse_resume_record(file_text(entry.path().string()), record))
                found.push_back(record);
        }
        return found;
    }
    std::size_t files_in(const std::string& directory) const {
        std::error_code error;
        auto listing = std::filesystem::directory_iterator(temp.file(directory), error);
        return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
    }
    // Posts the plotter page's form `action` for `job` with `fields`, as the
    // page's button does (the page's key read from the page first): the
    // answer's status line.
    std::string press(const std::string& printer, const std::string& action, int job,
                      const std::string& fields) {
        const std::string path = "/" + printer + "/plotter";
        const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
        const std::string marker = "name=\"session\" value=\"";
        const std::string page =
            http_exchange(server.port(), "GET " + path + " HTTP/1.1\r\n" + host + "\r\n",
                          "\"><input type=\"hidden\" name=\"action\"");
        const std::size_t at = page.find(marker);
        if (at == std::string::npos)
            return "no form key on the page: " + page.substr(0, 300);
        const std::size_t from = at + marker.size();
        const std::string key = page.substr(from, page.find('"', from) - from);
        const std::string body = "session=" + form_escaped(key) + "&action=" + action +
                                 "&job-id=" + std::to_string(job) + fields;
        const std::string answer =
            http_exchange(server.port(),
                          "POST " + path + " HTTP/1.1\r\n" + host +
                              "Content-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body,
                          "\r\n\r\n");
        return answer.substr(0, answer.find('\r'));
    }
    // The strokes of the drawing printed whole on printer `name`.
    std::vector<StrokeMark> printed_whole(const std::string& name) {
        VirtualPlotter& plotter = start_plotter(name, {"--strokes", temp.file("whole.strokes")});
        int job = server.print(name, DRAWING_FILE, HPGL);
        EXPECT_GT(job, 0) << server.error();
        EXPECT_TRUE(server.wait_job_state(name, job, "completed", JOB_DEADLINE))
            << server.job_state(name, job);
        EXPECT_TRUE(plotter.finish(true));
        StrokeFile strokes = read_stroke_file(temp.file("whole.strokes"));
        EXPECT_EQ(strokes.error, "");
        return marks_of(strokes, 1);
    }

    const Tools tools = built_tools();
    TempDir temp;
    PrinterApp server{PENSPOOL_SERVER_BINARY, temp.path};
    std::vector<std::unique_ptr<VirtualPlotter>> plotters;
};

// A job stopped part-way is held with "Continue job"; continued, the two
// parts draw the whole drawing, only what lay between the resume point and
// what was sent is drawn twice, and nothing of the job is left in the
// journal or among the resume records.
TEST_F(ServerContinueTest, AStoppedJobContinuedDrawsTheRestOfTheDrawing) {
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
    const std::string plot = file_text(DRAWING_FILE);
    add_printer("whole");
    const std::vector<StrokeMark> drawnWhole = printed_whole("whole");
    ASSERT_FALSE(drawnWhole.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.killed ? "killed" : "lost";
        add_printer(name);

        const auto stopAt = static_cast<std::size_t>(static_cast<double>(plot.size()) * c.at);
        std::vector<std::string> options = {"--strokes", temp.file(name + ".strokes")};
        if (!c.killed)
            options.insert(options.end(), {"--hangup-after", std::to_string(stopAt)});
        VirtualPlotter& first = start_plotter(name, options);
        int job = server.print(name, DRAWING_FILE, HPGL);
        ASSERT_GT(job, 0) << server.error();
        if (c.killed) {
            ASSERT_TRUE(first.wait_received(stopAt, JOB_DEADLINE));
            ASSERT_TRUE(server.crash());
            ASSERT_TRUE(server.start()) << server.error();
        }
        ASSERT_TRUE(first.finish(true));
        const auto handed = static_cast<std::int64_t>(first.received().size());
        ASSERT_LT(handed, static_cast<std::int64_t>(plot.size()));

        int held = held_job(name);
        ASSERT_GT(held, 0) << server.log();
        std::vector<ResumeRecord> kept = records();
        ASSERT_EQ(kept.size(), 1u);
        const ResumeRecord record = kept[0];
        EXPECT_LE(record.drawnTo, record.sentTo);
        EXPECT_GT(record.sentTo, 0);

        start_plotter(name, {"--strokes", temp.file(name + ".strokes"), "--strokes-append"});
        if (!c.killed) {
            PlainRun resumed = server.command({"resume", "-d", name});
            EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.errors;
        }
        EXPECT_EQ(press(name, "continue-job", held, "&from=drawn"), "HTTP/1.1 302 Found");
        EXPECT_TRUE(server.wait_job_state(name, held, "completed", JOB_DEADLINE))
            << server.job_state(name, held);
        VirtualPlotter& second = *plotters.back();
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

        EXPECT_TRUE(wait_until([&] { return files_in("state/journal") == 0; }))
            << files_in("state/journal") << " files are left in the journal";
        EXPECT_EQ(files_in("state/resume"), 0u);
    }
}

}  // namespace
}  // namespace penspool::e2e
