// Each plotter's web page in a real browser: chromium loads the page of a
// private penspool-server while a virtual plotter takes the job, and sees
// the page follow the job without a reload; its Cancel button stops the
// pen, "Pen changed, go on" lets a job that waits for a pen go on, Yes and
// No answer the small-paper question, Continue job sends the rest of a
// held job, and only a form with the page's own
// key, from a logged-in user where the server asks for a login, changes
// anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "harness/browser.h"
#include "harness/http_client.h"
#include "harness/plotter_run.h"
#include "harness/printer_app.h"
#include "testing/child_process.h"

namespace penspool::e2e {
namespace {

const std::string HPGL = "application/vnd.hp-HPGL";
constexpr const char* NOTHING_HOLDS = "Nothing holds the line";
/// Where a run that wants to keep the page's picture (the README's) puts it.
constexpr const char* SCREENSHOT_VARIABLE = "PENSPOOL_PAGE_SCREENSHOT";

// Pen moves drawn with the pen selected before them.
std::string strokes(int count) {
    std::string moves;
    for (int i = 0; i < count; ++i)
        moves += "PU" + std::to_string(100 + i) + ",100;PD2000,100,2000,2000,100,2000;\n";
    return moves;
}

// A drawing with pens 1, 2 and 3, for a plotter with two stalls: pen 3
// goes to stall 1. The file up to pen 3's selection, and after it.
const std::string BEFORE_PEN_3 = "IN;SP1;" + strokes(10) + "SP2;" + strokes(10);
const std::string AFTER_PEN_3 = strokes(40) + "PU;SP0;";
const std::string THREE_PENS = BEFORE_PEN_3 + "SP3;" + AFTER_PEN_3;

// The page shows the pen change, or the paper question, with `prompt`.
std::string asked_on_page(const std::string& box, const std::string& prompt) {
    const std::string text = box == "pen-change" ? "pen-prompt" : "paper-prompt";
    return "!document.getElementById('" + box + "').hidden && document.getElementById('" + text +
           "').textContent === " + nlohmann::json(prompt).dump();
}
std::string not_asked_on_page(const std::string& box) {
    return "document.getElementById('" + box + "').hidden";
}
std::string click(const std::string& button) {
    return "document.getElementById('" + button + "').click(); true";
}

class ServerPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Browser::available())
            GTEST_SKIP() << "chromium is not installed (" << Browser::BINARY
                         << "); scripts/deps installs it";
        ASSERT_FALSE(temp.path.empty());
        server = std::make_unique<PrinterApp>(PENSPOOL_SERVER_BINARY, temp.path, serverOptions);
        // The server's sends read plotter1's modem lines from the state
        // file its virtual plotter drives.
        server->set_environment("LD_PRELOAD", tools.modemPreload);
        server->set_environment("ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0");
        server->set_environment("PENSPOOL_MODEM_LINES", temp.file("plotter1") + "/plotter.lines");
        ASSERT_TRUE(server->start()) << server->error();
        ASSERT_TRUE(browser.start()) << browser.error();
    }
    void TearDown() override {
        if (server == nullptr)
            return;
        // A server that ends badly (a sanitizer's report) shows why too.
        const bool stopped = server->stop();
        if (HasFailure() || !stopped) {
            const std::string log = server->log();
            std::cerr << "The server's log ends:\n"
                      << (log.size() > 6000 ? log.substr(log.size() - 6000) : log) << "\n";
        }
        EXPECT_TRUE(stopped);
    }

    // Plotter `name` with `options` on its line, and its printer with the
    // device URI's `settings`.
    VirtualPlotter& plotter_printer(const std::string& name,
                                    const std::vector<std::string>& options,
                                    const std::string& settings) {
        std::string directory = temp.file(name);
        EXPECT_EQ(mkdir(directory.c_str(), 0700), 0);
        plotters.push_back(std::make_unique<VirtualPlotter>(tools, directory));
        std::vector<std::string> words = {"--link", temp.file(name + ".line")};
        words.insert(words.end(), options.begin(), options.end());
        VirtualPlotter& plotter = *plotters.back();
        EXPECT_TRUE(plotter.start(words, true)) << plotter.error();
        PlainRun added =
            server->add_printer(name, "penspool:" + temp.file(name + ".line") + "?" + settings);
        EXPECT_TRUE(added.status.exited && added.status.code == 0) << added.output << added.errors;
        return plotter;
    }
    int print(const std::string& printer, const std::string& content) {
        std::string path = temp.file(printer + ".plt");
        EXPECT_TRUE(write_file(path, content));
        return server->print(printer, path, HPGL);
    }
    std::string page_of(const std::string& printer) const {
        return server->web_url("/" + printer + "/plotter");
    }
    double progress() {
        std::optional<nlohmann::json> value =
            browser.evaluate("document.getElementById('progress').value");
        return value && value->is_number() ? value->get<double>() : -1;
    }
    // Posts the page's cancel form for `job` with `session` as its key; the
    // answer's status and text.
    std::string post_cancel(int job, const std::string& session) {
        std::optional<nlohmann::json> answer = browser.evaluate(
            "fetch(location.pathname, {method: 'POST', headers: {'Content-Type': "
            "'application/x-www-form-urlencoded'}, body: 'session=' + encodeURIComponent(" +
            nlohmann::json(session).dump() + ") + '&action=cancel&job-id=" + std::to_string(job) +
            "'}).then(async (r) => r.status + ' ' + await r.text())");
        return answer && answer->is_string() ? answer->get<std::string>() : browser.error();
    }
    // A check of the page: lamp `name` shows `state`.
    static std::string lamp_is(const std::string& name, const std::string& state) {
        return "document.getElementById('lamp-" + name + "').dataset.state === '" + state + "'";
    }
    // A 7475A with two pen stalls, as a configuration file.
    std::string two_stalls() {
        const std::string path = temp.file("two-stalls.plt");
        EXPECT_TRUE(write_file(path, "MODEL = 7475A\nPENS = 2\n"));
        return path;
    }
    // A fresh virtual plotter with `options` on the line of printer `name`.
    VirtualPlotter& replug_plotter(const std::string& name,
                                   const std::vector<std::string>& options) {
        plotters.push_back(std::make_unique<VirtualPlotter>(tools, temp.file(name)));
        std::vector<std::string> words = {"--link", temp.file(name + ".line")};
        words.insert(words.end(), options.begin(), options.end());
        VirtualPlotter& plotter = *plotters.back();
        EXPECT_TRUE(plotter.start(words, true)) << plotter.error();
        return plotter;
    }
    std::string page_session() {
        std::optional<nlohmann::json> key =
            browser.evaluate("document.querySelector('#cancel-form [name=session]').value");
        return key && key->is_string() ? key->get<std::string>() : "";
    }

    std::vector<std::string> serverOptions;
    const Tools tools = built_tools();
    TempDir temp;
    std::unique_ptr<PrinterApp> server;
    std::vector<std::unique_ptr<VirtualPlotter>> plotters;
    Browser browser{temp.path};
};

// The page, reached from the framework's own page of the printer, shows the
// job and its drawing, and follows the send while it stays open: the
// progress moves, the lamps follow the plotter's modem lines, and the line
// held off by the plotter shows and goes.
TEST_F(ServerPageTest, ThePageFollowsTheJobAndWhatHoldsTheLine) {
    VirtualPlotter& plotter =
        plotter_printer("plotter1",
                        {"--baud", "9600", "--dsr-low-after", "5000", "--dsr-high-after-ms", "2500",
                         "--hold-xoff-after", "9000", "--hold-xoff-for", "4"},
                        "handshake=xonxoff&baud=9600");
    // The page is open before the job starts: the plotter changes its lines
    // at fixed counts of bytes, which a browser slow to start under load
    // would miss.
    ASSERT_TRUE(browser.open(server->web_url("/plotter1/"))) << browser.error();
    std::optional<nlohmann::json> link = browser.evaluate(
        "[...document.querySelectorAll('a')].find((a) => a.textContent === "
        "'Plotter')?.href ?? ''");
    ASSERT_TRUE(link.has_value()) << browser.error();
    EXPECT_EQ(*link, page_of("plotter1"));
    ASSERT_TRUE(browser.open(page_of("plotter1"))) << browser.error();
    ASSERT_TRUE(browser.evaluate("window.notReloaded = true; true").has_value());

    int job = print("plotter1", plain_plot(40000));
    ASSERT_GT(job, 0) << server->error();
    ASSERT_TRUE(plotter.wait_received(1));
    // The lamps follow the plotter's lines: DSR goes off for a while.
    EXPECT_TRUE(browser.wait_for(lamp_is("DTR", "on") + " && " + lamp_is("CTS", "on") + " && " +
                                 lamp_is("CD", "on")))
        << browser.error();
    EXPECT_TRUE(browser.wait_for(lamp_is("DSR", "off"))) << browser.error();
    EXPECT_TRUE(browser.wait_for(lamp_is("DSR", "on"))) << browser.error();

    EXPECT_NE(browser.text_of("summary").find("extent 100,100 to 2000,2000 plotter units"),
              std::string::npos)
        << browser.text_of("summary");
    EXPECT_TRUE(browser.wait_for("document.querySelector('#queue td')?.textContent === '" +
                                 std::to_string(job) + "'"))
        << browser.error();
    double first = progress();
    ASSERT_GE(first, 0) << browser.error();
    EXPECT_TRUE(
        browser.wait_for("document.getElementById('progress').value > " + std::to_string(first)))
        << browser.error();
    EXPECT_TRUE(browser.wait_for(
        "document.getElementById('hold').textContent === 'held by the plotter (XOFF)'"))
        << browser.error() << " (the line shows " << browser.text_of("hold") << ")";
    const std::string shot = temp.file("page.png");
    ASSERT_TRUE(browser.screenshot(shot)) << browser.error();
    EXPECT_EQ(file_text(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
    if (const char* keep = std::getenv(SCREENSHOT_VARIABLE))
        std::ofstream(keep, std::ios::binary) << file_text(shot);

    double held = progress();
    EXPECT_TRUE(browser.wait_for("document.getElementById('hold').textContent === '" +
                                 std::string(NOTHING_HOLDS) + "'"))
        << browser.error();
    EXPECT_TRUE(
        browser.wait_for("document.getElementById('progress').value > " + std::to_string(held)))
        << browser.error();
    EXPECT_EQ(*browser.evaluate("window.notReloaded === true"), true);

    server->command({"cancel", "-d", "plotter1", "-j", std::to_string(job)});
    EXPECT_TRUE(server->wait_job_state("plotter1", job, "canceled"));
    EXPECT_TRUE(
        browser.wait_for("document.getElementById('job-name').textContent === "
                         "'Nothing is being sent'"))
        << browser.error();
    EXPECT_TRUE(plotter.finish(true));
}

// "Cancel" on the page stops the job where it is: the plotter throws away
// what it holds and lifts the pen, and gets nothing more. A form without the
// page's key, or one for a job that has ended, changes nothing.
TEST_F(ServerPageTest, CancelOnThePageStopsThePen) {
    VirtualPlotter& plotter = plotter_printer(
        "plotter1",
        {"--baud", "9600", "--buffer", "1024", "--plot-rate", "300", "--handshake", "none"},
        "handshake=bufferquery&baud=9600");
    int job = print("plotter1", plain_plot(16 * 1024));
    ASSERT_GT(job, 0) << server->error();
    ASSERT_TRUE(plotter.wait_received(2500));
    ASSERT_TRUE(browser.open(page_of("plotter1"))) << browser.error();
    ASSERT_TRUE(
        browser.wait_for("!document.getElementById('cancel').disabled && "
                         "document.getElementById('cancel-job').value === '" +
                         std::to_string(job) + "'"))
        << browser.error();

    std::string forged = post_cancel(job, "forged");
    EXPECT_EQ(forged.rfind("200 ", 0), 0u) << forged;
    EXPECT_NE(forged.find("Invalid form submission."), std::string::npos) << forged;
    EXPECT_EQ(server->job_state("plotter1", job), "processing");

    ASSERT_TRUE(browser.evaluate("document.getElementById('cancel').click(); true"));
    EXPECT_TRUE(server->wait_job_state("plotter1", job, "canceled"))
        << server->job_state("plotter1", job);
    ASSERT_TRUE(plotter.wait_quiet(std::chrono::milliseconds(1000)));
    const std::string received = plotter.received();
    EXPECT_TRUE(received.ends_with("\033.KPU;")) << received.substr(received.size() - 40);
    EXPECT_LT(received.size(), 16u * 1024);
    EXPECT_TRUE(
        browser.wait_for("document.getElementById('job-name')?.textContent === "
                         "'Nothing is being sent'"))
        << browser.error();
    // A page that still names the job once it has ended cancels nothing.
    std::string late = post_cancel(job, page_session());
    EXPECT_NE(late.find("That job is not in the queue any more."), std::string::npos) << late;
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_EQ(plotter.received(), received);
    EXPECT_EQ(plotter.stats().bufferDiscards, 1);
}

// "Pen changed, go on" on the page lets a job that waits for a pen go on:
// the plotter gets the rest of the file, with stall 1 selected in place of
// pen 3, and the button goes away.
TEST_F(ServerPageTest, PenChangedOnThePageSendsTheRestWithTheStallSelected) {
    VirtualPlotter& plotter = plotter_printer("plotter1", {"--baud", "9600"},
                                              "handshake=xonxoff&baud=9600&config=" + two_stalls());
    int job = print("plotter1", THREE_PENS);
    ASSERT_GT(job, 0) << server->error();
    ASSERT_TRUE(browser.open(page_of("plotter1"))) << browser.error();
    EXPECT_TRUE(browser.wait_for(asked_on_page(
        "pen-change", "Put pen 3 in stall 1 when the plotter has stopped, then press a key")))
        << browser.error() << " (the page asks " << browser.text_of("pen-prompt") << ")";
    ASSERT_TRUE(plotter.wait_quiet(std::chrono::milliseconds(300)));
    EXPECT_TRUE(exactly(BEFORE_PEN_3 + "SP0;")(plotter.received()));
    EXPECT_EQ(server->job_state("plotter1", job), "processing");

    ASSERT_TRUE(browser.evaluate(click("pen-changed")));
    EXPECT_TRUE(server->wait_job_state("plotter1", job, "completed"))
        << server->job_state("plotter1", job);
    ASSERT_TRUE(browser.wait_for("document.getElementById('pen-changed') !== null"));
    EXPECT_TRUE(browser.wait_for(not_asked_on_page("pen-change"))) << browser.error();
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(BEFORE_PEN_3 + "SP0;SP1;" + AFTER_PEN_3)(plotter.received()));
}

// "Cancel" while a pen change is awaited ends the wait and stops the pen:
// with the buffer query the plotter throws away what it holds and lifts
// the pen, and gets nothing of the file after the put-away.
TEST_F(ServerPageTest, CancelWhileAPenChangeIsAwaitedStopsThePen) {
    VirtualPlotter& plotter = plotter_printer(
        "plotter1",
        {"--baud", "9600", "--buffer", "1024", "--plot-rate", "2000", "--handshake", "none"},
        "handshake=bufferquery&baud=9600&config=" + two_stalls());
    int job = print("plotter1", THREE_PENS);
    ASSERT_GT(job, 0) << server->error();
    ASSERT_TRUE(browser.open(page_of("plotter1"))) << browser.error();
    // The buffer query tells when the plotter has drawn everything: the
    // prompt comes then, without its "when".
    EXPECT_TRUE(
        browser.wait_for(asked_on_page("pen-change", "Put pen 3 in stall 1, then press a key")))
        << browser.error() << " (the page asks " << browser.text_of("pen-prompt") << ")";

    ASSERT_TRUE(browser.evaluate(click("cancel")));
    EXPECT_TRUE(server->wait_job_state("plotter1", job, "canceled"))
        << server->job_state("plotter1", job);
    EXPECT_TRUE(browser.wait_for(not_asked_on_page("pen-change"))) << browser.error();
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_TRUE(exactly(BEFORE_PEN_3 + "SP0;\033.KPU;")(without_queries(plotter.received())));
}

// The small-paper question waits on the page, shown as the printer's
// media-needed: Yes plots, No ends the job canceled with nothing more
// sent, and so does a cancel.
TEST_F(ServerPageTest, ThePaperQuestionIsAnsweredOnThePage) {
    const std::string body = "SP1;PA1000,500;PD31000,500,31000,20500,1000,20500,1000,500;PU;SP0;";
    const std::string placed = "IN;" + origin_directive("1,1000,500,31000,20500") + body;
    // The paper stands across: the drawing is wider than its hard clip.
    const std::vector<std::string> smallPaper = {
        "--baud", "9600", "--hard-clip", "0,0,25000,40000", "--p1p2", "400,300,39600,24700"};
    struct Case {
        std::string button;
        std::string state;
        std::string reason;  ///< among the job's reasons once it has ended
        std::string received;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"paper-yes", "completed", "job-completed-successfully",
         "IN;OH;OP;SC1000,40200,500,24900;" + body, "Sent"},
        {"paper-no", "canceled", "job-canceled-at-device", "IN;OH;",
         "Not plotted: the paper is too small for the drawing"},
        {"cancel", "canceled", "job-canceled-by-user", "IN;OH;", "Stopped"},
    };
    plotter_printer("plotter1", smallPaper, "handshake=xonxoff&baud=9600&model=7475A");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.button);
        VirtualPlotter& plotter =
            i == 0 ? *plotters.front() : replug_plotter("plotter1", smallPaper);
        int job = print("plotter1", placed);
        ASSERT_GT(job, 0) << server->error();
        ASSERT_TRUE(browser.open(page_of("plotter1"))) << browser.error();
        EXPECT_TRUE(
            browser.wait_for(asked_on_page("paper-question", "Paper is too small: plot anyway?")))
            << browser.error();
        const std::string reasons = server->printer_attribute("plotter1", "printer-state-reasons");
        EXPECT_NE(reasons.find("media-needed"), std::string::npos) << reasons;
        EXPECT_EQ(server->job_attribute("plotter1", job, "job-state-message"),
                  "Paper is too small: plot anyway?");

        ASSERT_TRUE(browser.evaluate(click(c.button)));
        EXPECT_TRUE(server->wait_job_state("plotter1", job, c.state))
            << server->job_state("plotter1", job);
        const std::string message = server->job_attribute("plotter1", job, "job-state-message");
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        const std::string ended = server->job_attribute("plotter1", job, "job-state-reasons");
        EXPECT_NE(ended.find(c.reason), std::string::npos) << ended;
        EXPECT_TRUE(wait_until([&] {
            return server->printer_attribute("plotter1", "printer-state-reasons") == "none";
        }));
        EXPECT_TRUE(browser.wait_for(not_asked_on_page("paper-question"))) << browser.error();
        ASSERT_TRUE(plotter.finish(true));
        EXPECT_TRUE(exactly(c.received)(plotter.received()));
    }
}

// A job held after a lost line shows Restart and Continue job in the queue
// of the open page, which its script adds as the queue changes; pressing
// Continue job sends the rest of the drawing, not the whole of it.
TEST_F(ServerPageTest, ContinueJobOnThePageSendsTheRest) {
    VirtualPlotter& first =
        plotter_printer("plotter1", {"--hangup-after", "15000"}, "handshake=xonxoff&baud=57600");
    ASSERT_TRUE(browser.open(page_of("plotter1"))) << browser.error();
    const std::string content = plain_plot(20000);
    int job = print("plotter1", content);
    ASSERT_GT(job, 0) << server->error();
    ASSERT_TRUE(first.finish(true));
    int held = 0;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& [id, state] : server->active_jobs("plotter1"))
            if (state == "pending-held")
                held = id;
        return held > 0;
    }));
    const std::string button =
        "document.getElementById('continue-job-drawn-" + std::to_string(held) + "')";
    EXPECT_TRUE(browser.wait_for(button + " !== null && document.getElementById('restart-job-" +
                                 std::to_string(held) + "') !== null"))
        << browser.error();
    EXPECT_EQ(*browser.evaluate(button + ".value"), "Continue job");

    plotters.push_back(std::make_unique<VirtualPlotter>(tools, temp.file("plotter1")));
    VirtualPlotter& second = *plotters.back();
    ASSERT_TRUE(second.start({"--link", temp.file("plotter1.line")}, true)) << second.error();
    PlainRun resumed = server->command({"resume", "-d", "plotter1"});
    EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.errors;
    ASSERT_TRUE(browser.evaluate(button + ".click(); true"));
    EXPECT_TRUE(server->wait_job_state("plotter1", held, "completed"))
        << server->job_state("plotter1", held);
    ASSERT_TRUE(second.finish(true));
    const std::string received = second.received();
    EXPECT_LT(received.size(), content.size());
    EXPECT_TRUE(received.ends_with(content.substr(content.size() - 1000)));
    EXPECT_EQ(received.find(content.substr(0, 200)), std::string::npos)
        << "the drawing's start was sent again";
}

class ServerPageLoginTest : public ServerPageTest {
  protected:
    ServerPageLoginTest() { serverOptions = {"auth-service=login"}; }
    void SetUp() override {
        ServerPageTest::SetUp();
        if (server != nullptr)
            server->use_socket();
    }
};

// With an authentication service, the page shows to anybody, but its
// buttons ask for a login first: a post without one changes nothing.
TEST_F(ServerPageLoginTest, ChangesNeedALogin) {
    VirtualPlotter& plotter = plotter_printer(
        "plotter1", {"--baud", "9600", "--hold-xoff-after", "2000"}, "handshake=xonxoff&baud=9600");
    int job = print("plotter1", plain_plot(8000));
    ASSERT_GT(job, 0) << server->error();
    ASSERT_TRUE(plotter.wait_received(2000));
    ASSERT_TRUE(browser.open(page_of("plotter1"))) << browser.error();
    ASSERT_TRUE(browser.wait_for("document.getElementById('cancel-job').value === '" +
                                 std::to_string(job) + "'"))
        << browser.error();

    std::string answer =
        post_form(server->port(), "/plotter1/plotter",
                  "session=" + page_session() + "&action=cancel&job-id=" + std::to_string(job));
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
    EXPECT_EQ(server->job_state("plotter1", job), "processing");

    server->command({"cancel", "-d", "plotter1", "-j", std::to_string(job)});
    EXPECT_TRUE(server->wait_job_state("plotter1", job, "canceled"));
    EXPECT_TRUE(plotter.finish(true));
}

}  // namespace
}  // namespace penspool::e2e
