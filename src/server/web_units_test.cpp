// The plotter's web page without the framework: the printer's status, the
// questions asked on the page, what the in-process display makes of them,
// and the status document and page made from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/current_file.h"
#include "core/settings.h"
#include "server/drawing_summary.h"
#include "server/plotter_page.h"
#include "server/printer_status.h"
#include "server/status_json.h"
#include "server/web_display.h"
#include "testing/child_process.h"
#include "testing/doubles_fixture.h"
#include "testing/manual_clock.h"
#include "testing/scoped_temp_dir.h"
#include "transmit/send_session.h"

namespace penspool::server {
namespace {

using namespace std::chrono_literals;

// --- a question asked on the page ---

// Waits in a thread of its own, as a job does.
struct WaitingJob {
    explicit WaitingJob(PageQuestion& question)
        : outcome(std::async(std::launch::async, [&question, this] {
              return question.ask("Put in pen 2", [this] { return canceled.load(); });
          })) {}
    std::atomic<bool> canceled{false};
    std::future<PageQuestion::Outcome> outcome;
};

bool asked_with(const PageQuestion& question, const std::string& prompt) {
    return wait_until([&] {
        std::string shown;
        return question.asked(shown) && shown == prompt;
    });
}

TEST(PageQuestionTest, TheAnswerEndsTheWaitAndIsNotKeptForTheNext) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        PageQuestion question;
        std::string prompt;
        EXPECT_FALSE(question.answer(yes)) << "nothing is asked";
        WaitingJob job(question);
        ASSERT_TRUE(asked_with(question, "Put in pen 2"));
        EXPECT_EQ(job.outcome.wait_for(200ms), std::future_status::timeout)
            << "an answer given before the question ended it";
        EXPECT_TRUE(question.answer(yes));
        EXPECT_FALSE(question.answer(!yes)) << "the first answer counts";
        EXPECT_EQ(job.outcome.get(), yes ? PageQuestion::Outcome::YES : PageQuestion::Outcome::NO);
        EXPECT_FALSE(question.asked(prompt));
    }
}

TEST(PageQuestionTest, ACancelEndsTheWait) {
    PageQuestion question;
    WaitingJob job(question);
    ASSERT_TRUE(asked_with(question, "Put in pen 2"));
    job.canceled = true;
    ASSERT_EQ(job.outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(job.outcome.get(), PageQuestion::Outcome::CANCELED);
    std::string prompt;
    EXPECT_FALSE(question.asked(prompt));
    EXPECT_FALSE(question.answer(true)) << "the canceled question is no longer asked";
}

// --- the printer's status ---

TEST(PrinterStatusTest, ProgressGivesThePercentageAndTheTimeLeftOfTheWholeJob) {
    PrinterStatus status;
    status.job_started(7, "drawing.plt", "extent ...");
    status.bytes_sent(0, 1000, 10.0);
    status.bytes_sent(100, 1000, 11.0);
    StatusSnapshot s = status.snapshot();
    EXPECT_TRUE(s.sending);
    EXPECT_EQ(s.jobId, 7);
    EXPECT_EQ(s.percent, 10);
    EXPECT_EQ(s.bytesSent, 100);
    EXPECT_EQ(s.secondsLeft, 9) << "900 bytes at 100 a second";

    // Three copies: the rate goes on across the start of the second, and the
    // time left is this copy's rest and the third copy.
    status.copy_begun(1, 3);
    status.bytes_sent(900, 1000, 20.0);
    status.copy_begun(2, 3);
    status.bytes_sent(100, 1000, 21.0);
    s = status.snapshot();
    EXPECT_EQ(s.percent, 10);
    EXPECT_EQ(s.secondsLeft, 10) << "1900 bytes at 200 a second";

    status.bytes_sent(300, -1, 23.0);
    EXPECT_EQ(status.snapshot().percent, -1) << "a size that is not known";
    EXPECT_EQ(status.snapshot().secondsLeft, -1);
}

TEST(PrinterStatusTest, ARefusedLineShowsAsHeldOnlyOnceNothingWasSentForASecond) {
    PrinterStatus status;
    status.job_started(1, "a", "");
    status.bytes_sent(10, 100, 5.0);
    status.line_refused(LineHold::XOFF, "held by the plotter (XOFF)", 5.5);
    EXPECT_EQ(status.snapshot().hold, LineHold::NONE);
    status.line_refused(LineHold::XOFF, "held by the plotter (XOFF)", 6.0);
    EXPECT_EQ(status.snapshot().hold, LineHold::XOFF);
    EXPECT_EQ(status.snapshot().holdText, "held by the plotter (XOFF)");
    status.bytes_sent(20, 100, 6.1);
    EXPECT_EQ(status.snapshot().hold, LineHold::NONE);
    EXPECT_EQ(status.snapshot().holdText, "");
}

TEST(PrinterStatusTest, AnswersAreKeptNewestFirstWithoutRepeatsAndANewJobStartsAfresh) {
    PrinterStatus status;
    status.job_started(1, "a", "");
    status.lamps_read({LampState::ON, LampState::OFF, LampState::ON, LampState::OFF});
    for (const char* answer : {"1", "2", "2", "3", "4", "5", "6"}) status.plotter_answered(answer);
    EXPECT_EQ(status.snapshot().answers, (std::vector<std::string>{"6", "5", "4", "3", "2"}));
    status.show_message("The plotter reports error 16");
    status.line_held(LineHold::NO_ANSWER, "The plotter does not answer");

    status.job_ended();
    EXPECT_FALSE(status.snapshot().sending);
    EXPECT_EQ(status.snapshot().hold, LineHold::NONE);
    status.job_started(2, "b", "not HP-GL");
    StatusSnapshot s = status.snapshot();
    EXPECT_EQ(s.jobName, "b");
    EXPECT_EQ(s.summary, "not HP-GL");
    EXPECT_TRUE(s.answers.empty());
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(s.percent, -1);
    EXPECT_EQ(s.lamps[0], LampState::ON) << "the lines are as they were";
    EXPECT_EQ(&printer_status(3), &printer_status(3));
    EXPECT_NE(&printer_status(3), &printer_status(4));
}

// --- the display of a send in this process ---

class WebDisplayTest : public DoublesTest {
  protected:
    void fresh() override {
        DoublesTest::fresh();
        session = SendSession{};  // on the fake kit, installed now
        session.display = &display;
        session.clock = clock.clock();
        fill_builtin_defaults(session.settings);
    }
    PrinterStatus status;
    StatusDisplay display = web_status_display(status);
    ManualClock clock{100 * SECOND};
    SendSession session;
};

TEST_F(WebDisplayTest, TheSendsStepsShowOnThePrintersStatus) {
    status.job_started(1, "drawing.plt", "");
    session.file.fileSize = 4000;
    draw_status_screen(session);
    session.file.bytesSent = 1000;
    show_progress(session);
    EXPECT_EQ(status.snapshot().percent, 25);
    EXPECT_EQ(status.snapshot().bytesTotal, 4000);

    fake_kit().cts = false;
    fake_kit().dtr = true;
    show_modem_lamps(session);
    EXPECT_EQ(status.snapshot().lamps,
              (Lamps{LampState::ON, LampState::ON, LampState::OFF, LampState::ON}));

    // Under modem control the line that is off holds it; else the XOFF.
    clock.now += 2 * SECOND;
    session.settings.modemControl = 0;
    show_line_held(session);
    EXPECT_EQ(status.snapshot().hold, LineHold::XOFF);
    EXPECT_EQ(status.snapshot().holdText, "held by the plotter (XOFF)");
    session.settings.modemControl = 1;
    show_line_held(session);
    EXPECT_EQ(status.snapshot().hold, LineHold::MODEM_LINES);
    EXPECT_EQ(status.snapshot().holdText, "waiting for CTS");

    show_plotter_report(session, PlotterReport::SILENT, 0);
    EXPECT_EQ(status.snapshot().hold, LineHold::NO_ANSWER);
    show_plotter_report(session, PlotterReport::ROOM, 812);
    EXPECT_EQ(status.snapshot().hold, LineHold::NONE);
    EXPECT_EQ(status.snapshot().answers,
              (std::vector<std::string>{"The plotter has room for 812 bytes",
                                        "The plotter does not answer"}));
    show_line_held(session);
    clear_status_screen(session);
    EXPECT_EQ(status.snapshot().hold, LineHold::NONE);
    pause_until_key(session);
}

// A pen change and the small-paper question wait on the printer's page:
// its answer goes on or stops, and a cancel of the send stops.
TEST_F(WebDisplayTest, QuestionsWaitForThePagesAnswerOrACancel) {
    struct Case {
        std::string name;
        std::function<Answer(const SendSession&)> ask;
        std::function<bool(const StatusSnapshot&)> asked;
        PageQuestion& question;
    };
    const std::vector<Case> cases = {
        {"pen change",
         [](const SendSession& s) { return ask_pen_change(s, "Put pen 3 in stall 1"); },
         [](const StatusSnapshot& s) {
             return s.penChangeAwaited && s.penPrompt == "Put pen 3 in stall 1";
         },
         status.pen_change()},
        {"small paper", [](const SendSession& s) { return confirm_small_paper(s); },
         [](const StatusSnapshot& s) {
             return s.paperAsked && s.paperPrompt == "Paper is too small: plot anyway?";
         },
         status.paper_question()},
    };
    for (const Case& c : cases) {
        for (const char* ending : {"yes", "no", "cancel"}) {
            SCOPED_TRACE(c.name + ": " + ending);
            session.cancel.made = false;
            auto answer = std::async(std::launch::async, [&] { return c.ask(session); });
            ASSERT_TRUE(wait_until([&] { return c.asked(status.snapshot()); }));
            if (std::string(ending) == "cancel")
                cancel_send(session);
            else
                ASSERT_TRUE(c.question.answer(std::string(ending) == "yes"));
            ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(answer.get(), std::string(ending) == "yes" ? Answer::YES : Answer::NO);
            EXPECT_FALSE(c.asked(status.snapshot()));
        }
    }
}

TEST_F(WebDisplayTest, EachSessionShowsOnItsOwnPrinter) {
    PrinterStatus other;
    StatusDisplay otherDisplay = web_status_display(other);
    SendSession second;
    second.display = &otherDisplay;
    second.clock = clock.clock();
    session.file.fileSize = 100;
    session.file.bytesSent = 50;
    show_progress(session);
    show_plotter_report(session, PlotterReport::HOLDS, 10);
    StatusSnapshot s = other.snapshot();
    EXPECT_EQ(s.percent, -1);
    EXPECT_TRUE(s.answers.empty());
    second.file.fileSize = 100;
    second.file.bytesSent = 75;
    show_progress(second);
    EXPECT_EQ(other.snapshot().percent, 75);
    EXPECT_EQ(status.snapshot().percent, 50);
}

// --- the drawing's summary ---

// The plot time is the model's: the device URI names it.
TEST(DrawingSummaryTest, TellsTheDrawingForThePrintersModel) {
    ScopedTempDir temp("summary");
    const std::string drawing = temp.file("drawing.plt");
    const std::string page = temp.file("page.ps");
    std::ofstream(drawing) << "IN;SP1;PU0,0;PD40000,0;PU;";
    std::ofstream(page) << "%!PS-Adobe-3.0\n";
    std::string slow = drawing_summary(drawing, "penspool:/dev/ttyS0?model=7475A");
    std::string fast = drawing_summary(drawing, "penspool:/dev/ttyS0?model=7586B");
    EXPECT_EQ(slow.rfind("extent 0,0 to 40000,0 plotter units", 0), 0u) << slow;
    EXPECT_NE(slow, fast) << "the two models draw at other speeds";
    EXPECT_EQ(drawing_summary(page, "penspool:/dev/ttyS0"), "not HP-GL");
    EXPECT_EQ(drawing_summary(drawing, "penspool:/dev/ttyS0?baud=nonsense").rfind("extent", 0), 0u)
        << "a URI that cannot be used still tells the drawing";
}

// --- the status document and the page ---

const std::string HOSTILE = "<script>alert(\"x\")</script> & 'y'\\\n\t\x01\x7f";

TEST(StatusJsonTest, TheDocumentReadsBackWithEveryTextAsItWas) {
    StatusSnapshot s;
    s.sending = true;
    s.jobId = 12;
    s.jobName = HOSTILE;
    s.percent = 45;
    s.secondsLeft = 75;
    s.hold = LineHold::MODEM_LINES;
    s.holdText = "waiting for CTS";
    s.lamps = {LampState::ON, LampState::OFF, LampState::UNKNOWN, LampState::ON};
    s.answers = {HOSTILE};
    s.penChangeAwaited = true;
    s.penPrompt = "Put in pen 2";
    s.paperPrompt = HOSTILE;
    std::string text = status_json(s, {{12, HOSTILE, "ann", "processing", "Sending: 45%"}});
    EXPECT_EQ(text.find('<'), std::string::npos) << "mark-up stays escaped: " << text;
    nlohmann::json document = nlohmann::json::parse(text);
    EXPECT_EQ(document["sending"], true);
    EXPECT_EQ(document["job"]["id"], 12);
    EXPECT_EQ(document["job"]["name"], HOSTILE);
    EXPECT_EQ(document["job"]["percent"], 45);
    EXPECT_EQ(document["job"]["bytes_sent"], -1);
    EXPECT_EQ(document["job"]["time_left"], "1:15");
    EXPECT_EQ(document["hold"], "modem-lines");
    EXPECT_EQ(document["lamps"],
              nlohmann::json({{"DTR", "on"}, {"DSR", "off"}, {"CTS", "unknown"}, {"CD", "on"}}));
    EXPECT_EQ(document["answers"][0], HOSTILE);
    EXPECT_EQ(document["pen_change"]["awaited"], true);
    EXPECT_EQ(document["pen_change"]["prompt"], "Put in pen 2");
    EXPECT_EQ(document["paper_question"]["asked"], false);
    EXPECT_EQ(document["paper_question"]["prompt"], HOSTILE);
    EXPECT_EQ(document["queue"][0]["name"], HOSTILE);
    EXPECT_EQ(document["queue"][0]["user"], "ann");

    nlohmann::json idle = nlohmann::json::parse(status_json(StatusSnapshot{}, {}));
    EXPECT_TRUE(idle["hold"].is_null());
    EXPECT_EQ(idle["job"]["time_left"], "");
    EXPECT_TRUE(idle["queue"].empty());
}

TEST(PlotterPageTest, WhatComesFromAJobIsEscapedAndTheQuestionsShowOnlyWhileAsked) {
    EXPECT_EQ(html_escaped("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    StatusSnapshot s;
    s.sending = true;
    s.jobId = 5;
    s.jobName = "<img src=x onerror=alert(1)>";
    s.message = "<b>";
    s.answers = {"<i>"};
    s.penPrompt = "<u>";
    s.paperPrompt = "<p>";
    const PageLinks links{"/plotter1/plotter", "/plotter1/plotter/status", "KEY\"1"};
    std::string page =
        plotter_page_content(s, {{5, "<s>", "<o>", "processing", "<m>"}}, links, "<notice>");
    for (const char* raw :
         {"<img", "<b>", "<i>", "<u>", "<p>", "<s>", "<o>", "<m>", "<notice>", "KEY\""})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(page.find("name=\"job-id\" id=\"cancel-job\" value=\"5\""), std::string::npos);
    EXPECT_NE(page.find("value=\"KEY&quot;1\""), std::string::npos);
    EXPECT_NE(page.find("<div id=\"pen-change\" hidden>"), std::string::npos);
    EXPECT_NE(page.find("<div id=\"paper-question\" hidden>"), std::string::npos);
    EXPECT_NE(page.find("const statusPath = \"/plotter1/plotter/status\";"), std::string::npos);

    s.penChangeAwaited = true;
    s.paperAsked = true;
    s.sending = false;
    page = plotter_page_content(s, {}, links, "");
    EXPECT_NE(page.find("<div id=\"pen-change\">"), std::string::npos);
    EXPECT_NE(page.find("<div id=\"paper-question\">"), std::string::npos);
    // Each answer is a form with the page's key, as Cancel is.
    for (const char* form : {"paper-yes-form", "paper-no-form"})
        EXPECT_NE(page.find(std::string("id=\"") + form +
                            "\"><input type=\"hidden\" name=\"session\" value=\"KEY&quot;1\">"),
                  std::string::npos)
            << form;
    EXPECT_NE(page.find("id=\"cancel\" value=\"Cancel\" disabled"), std::string::npos);
    EXPECT_NE(page.find("Nothing is being sent"), std::string::npos);
}

// A held job offers Restart, and Continue job only where its record lets
// it go on; the choice after what was sent only where L lies below U.
TEST(PlotterPageTest, AHeldJobOffersContinueOnlyWhereItsRecordAllows) {
    struct Case {
        const char* name;
        bool held, canContinue, choice;
        bool restart, continueDrawn, continueSent;
    };
    const std::vector<Case> cases = {
        {"printing", false, false, false, false, false, false},
        {"held, no record", true, false, false, true, false, false},
        {"held, L = U", true, true, false, true, true, false},
        {"held, L < U", true, true, true, true, true, true},
    };
    const PageLinks links{"/plotter1/plotter", "/plotter1/plotter/status", "KEY"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedJob job{7, "drawing.plt", "ann", c.held ? "pending-held" : "processing", ""};
        job.held = c.held;
        job.canContinue = c.canContinue;
        job.continueChoice = c.choice;
        const std::string page = plotter_page_content(StatusSnapshot{}, {job}, links, "");
        EXPECT_EQ(page.find("id=\"restart-job-7\" value=\"Restart\"") != std::string::npos,
                  c.restart);
        EXPECT_EQ(
            page.find("id=\"continue-job-drawn-7\" value=\"Continue job\"") != std::string::npos,
            c.continueDrawn);
        EXPECT_EQ(page.find("id=\"continue-job-sent-7\"") != std::string::npos, c.continueSent);
        if (c.continueDrawn) {
            EXPECT_NE(page.find("name=\"action\" value=\"continue-job\"><input type=\"hidden\" "
                                "name=\"job-id\" value=\"7\"><input type=\"hidden\" "
                                "name=\"from\" value=\"drawn\">"),
                      std::string::npos);
        }
        nlohmann::json document = nlohmann::json::parse(status_json(StatusSnapshot{}, {job}));
        EXPECT_EQ(document["queue"][0]["held"], c.held);
        EXPECT_EQ(document["queue"][0]["can_continue"], c.canContinue);
        EXPECT_EQ(document["queue"][0]["continue_choice"], c.choice);
    }
}

}  // namespace
}  // namespace penspool::server
