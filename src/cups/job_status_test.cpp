#include "cups/job_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/current_file.h"
#include "core/settings.h"
#include "testing/doubles_fixture.h"
#include "testing/fake_kit.h"
#include "testing/manual_clock.h"

namespace penspool {
namespace {

class JobStatusTest : public DoublesTest {
  protected:
    void fresh() override {
        DoublesTest::fresh();
        fill_builtin_defaults(active_settings());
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
            display.lineHeld();
        }
    }
    ManualClock clock{100 * SECOND};
    const StatusDisplay& display = job_status_display();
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
        active_settings().modemControl = c.modemControl;
        fake_kit().cts = c.cts;
        fake_kit().dsr = c.dsr;
        plot_file().fileSize = 1000;
        EXPECT_EQ(written([&] { display.draw(); }), "INFO: Sending: 0%\n");
        EXPECT_EQ(written([&] { display.lineHeld(); }), "");
        EXPECT_EQ(written([&] { wait_unmoved(); }), c.reported);

        plot_file().bytesSent = 80;
        std::string keyword = c.reported.substr(8, c.reported.find('\n') - 8);
        EXPECT_EQ(written([&] { display.progress(); }),
                  "STATE: -" + keyword + "\nINFO: Sending: 8%\n");
    }
}

TEST_F(JobStatusTest, APlotterThatDoesNotAnswerIsReportedAtOnceUntilItAnswers) {
    plot_file().fileSize = 1000;
    display.draw();
    std::string silent = written([&] {
        display.plotterReport(PlotterReport::SILENT, 0);
        display.plotterReport(PlotterReport::SILENT, 0);
    });
    EXPECT_EQ(silent, "STATE: +com.penspool.no-answer-report\nINFO: The plotter does not answer\n");
    EXPECT_EQ(written([&] { display.plotterReport(PlotterReport::ROOM, 900); }),
              "STATE: -com.penspool.no-answer-report\n");
    // After the last byte: what the plotter still has to draw.
    EXPECT_EQ(written([&] { display.plotterReport(PlotterReport::HOLDS, 812); }),
              "INFO: The plotter still holds 812 bytes\n");
}

TEST_F(JobStatusTest, TheFileEndingTakesAWaitBack) {
    EXPECT_EQ(written([&] { display.draw(); }), "INFO: Sending: 0 bytes\n");
    EXPECT_NE(written([&] { wait_unmoved(); }), "");
    EXPECT_EQ(written([&] { display.clear(); }), "STATE: -com.penspool.held-off-report\n");
    EXPECT_EQ(written([&] { display.clear(); }), "");
}

TEST_F(JobStatusTest, ProgressNamesTheCopyAndCountsBytesWhenTheSizeIsUnknown) {
    set_job_copy(2, 3);
    plot_file().bytesSent = 123;
    EXPECT_EQ(written([&] { display.draw(); }), "INFO: Sending copy 2 of 3: 123 bytes\n");
    // The same figure again, or another too soon, is not written.
    EXPECT_EQ(written([&] { display.progress(); }), "");
    plot_file().bytesSent = 456;
    EXPECT_EQ(written([&] { display.progress(); }), "");
}

TEST_F(JobStatusTest, NobodyIsAskedAboutSmallPaper) {
    EXPECT_EQ(written([&] { EXPECT_EQ(display.confirm_small_paper(), Answer::NO); }), "");
}

TEST_F(JobStatusTest, OutsideTextCannotStartALineOfItsOwn) {
    EXPECT_EQ(written([] { report_line("ERROR", "no such file: a\nSTATE: +x\r"); }),
              "ERROR: no such file: a?STATE: +x?\n");
}

}  // namespace
}  // namespace penspool
