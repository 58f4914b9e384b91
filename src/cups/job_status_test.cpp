#include "cups/job_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/current_file.h"
#include "core/settings.h"
#include "testing/doubles_fixture.h"
#include "testing/fake_kit.h"
#include "testing/manual_clock.h"
#include "transmit/send_session.h"

namespace penspool {
namespace {

class JobStatusTest : public DoublesTest {
  protected:
    void fresh() override {
        DoublesTest::fresh();
        job = JobStatus{};
        session = SendSession{};
        session.display = &display;
        fill_builtin_defaults(session.settings);
    }
    // What `steps` write on standard error.
    template <typename Steps>
    std::string written(Steps steps) {
        testing::internal::CaptureStderr();
        steps();
        return testing::internal::GetCapturedStderr();
    }
    // The line refusing bytes, as the send path reports it while it waits,
    // for a little longer than the shortest wait that is reported.
    void wait_unmoved() {
        for (int tenth = 1; tenth <= 11; ++tenth) {
            clock.now += 100 * MILLISECOND;
            show_line_held(session);
        }
    }
    ManualClock clock{100 * SECOND};
    JobStatus job;
    const StatusDisplay display = job_status_display(job);
    SendSession session;
};

TEST_F(JobStatusTest, AWaitIsReportedOnceWithItsCauseAndTakenBackWhenTheFileMoves) {
    struct Case {
        const char* what;
        std::int16_t modemControl;
        bool cts;
        bool dsr;
        std::string reported;
    };
    const std::vector<Case> cases = {
        {"XON/XOFF held off", 0, false, false,
         "STATE: +com.penspool.held-off-report\nINFO: Waiting: the plotter holds the line off\n"},
        {"CTS/RTS with the lines on", 1, true, true,
         "STATE: +com.penspool.held-off-report\nINFO: Waiting: the plotter holds the line off\n"},
        {"CTS off", 1, false, true,
         "STATE: +com.penspool.modem-lines-off-report\nINFO: Waiting: the plotter holds CTS off\n"},
        {"DSR off", 1, true, false,
         "STATE: +com.penspool.modem-lines-off-report\nINFO: Waiting: the plotter holds DSR off\n"},
        {"both off", 1, false, false,
         "STATE: +com.penspool.modem-lines-off-report\n"
         "INFO: Waiting: the plotter holds CTS and DSR off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        session.settings.modemControl = c.modemControl;
        fake_kit().cts = c.cts;
        fake_kit().dsr = c.dsr;
        session.file.fileSize = 1000;
        EXPECT_EQ(written([&] { draw_status_screen(session); }), "INFO: Sending: 0%\n");
        EXPECT_EQ(written([&] { show_line_held(session); }), "");
        EXPECT_EQ(written([&] { wait_unmoved(); }), c.reported);

        session.file.bytesSent = 80;
        std::string keyword = c.reported.substr(8, c.reported.find('\n') - 8);
        EXPECT_EQ(written([&] { show_progress(session); }),
                  "STATE: -" + keyword + "\nINFO: Sending: 8%\n");
    }
}

TEST_F(JobStatusTest, APlotterThatDoesNotAnswerIsReportedAtOnceUntilItAnswers) {
    session.file.fileSize = 1000;
    draw_status_screen(session);
    std::string silent = written([&] {
        show_plotter_report(session, PlotterReport::SILENT, 0);
        show_plotter_report(session, PlotterReport::SILENT, 0);
    });
    EXPECT_EQ(silent, "STATE: +com.penspool.no-answer-report\nINFO: The plotter does not answer\n");
    EXPECT_EQ(written([&] { show_plotter_report(session, PlotterReport::ROOM, 900); }),
              "STATE: -com.penspool.no-answer-report\n");
    // After the last byte: what the plotter still has to draw.
    EXPECT_EQ(written([&] { show_plotter_report(session, PlotterReport::HOLDS, 812); }),
              "INFO: The plotter still holds 812 bytes\n");
}

TEST_F(JobStatusTest, TheFileEndingTakesAWaitBack) {
    EXPECT_EQ(written([&] { draw_status_screen(session); }), "INFO: Sending: 0 bytes\n");
    EXPECT_NE(written([&] { wait_unmoved(); }), "");
    EXPECT_EQ(written([&] { clear_status_screen(session); }),
              "STATE: -com.penspool.held-off-report\n");
    EXPECT_EQ(written([&] { clear_status_screen(session); }), "");
}

TEST_F(JobStatusTest, ProgressNamesTheCopyAndCountsBytesWhenTheSizeIsUnknown) {
    set_job_copy(job, 2, 3);
    session.file.bytesSent = 123;
    EXPECT_EQ(written([&] { draw_status_screen(session); }),
              "INFO: Sending copy 2 of 3: 123 bytes\n");
    // The same figure again, or another too soon, is not written.
    EXPECT_EQ(written([&] { show_progress(session); }), "");
    session.file.bytesSent = 456;
    EXPECT_EQ(written([&] { show_progress(session); }), "");
}

TEST_F(JobStatusTest, NobodyIsAskedAboutSmallPaper) {
    EXPECT_EQ(written([&] { EXPECT_EQ(confirm_small_paper(session), Answer::NO); }), "");
}

TEST_F(JobStatusTest, OutsideTextCannotStartALineOfItsOwn) {
    EXPECT_EQ(written([] { report_line("ERROR", "no such file: a\nSTATE: +x\r"); }),
              "ERROR: no such file: a?STATE: +x?\n");
}

}  // namespace
}  // namespace penspool
