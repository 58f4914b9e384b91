#include "transmit/buffer_query.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/current_file.h"
#include "core/settings.h"
#include "resume/resume_tracker.h"
#include "support/files.h"
#include "testing/memory_screen.h"
#include "testing/scoped_temp_dir.h"
#include "testing/transmit_fixture.h"
#include "transmit/exchange.h"
#include "transmit/send_loop.h"

namespace penspool {
namespace {

const std::string ASK_ERROR = QUERY_LAST_ERROR;
const std::string ASK_ROOM = QUERY_FREE_ROOM;
const std::string ASK_STATUS = QUERY_STATUS;

std::string plain_plot(std::size_t size) {
    std::string plot = "IN;";
    for (int i = 0; plot.size() < size; ++i) plot += "PA" + std::to_string(i) + ",0;";
    return plot.substr(0, size);
}

// Sends a plot file with buffer query to the fake kit's plotter buffer.
class BufferQueryFileTest : public TransmitTest {
  protected:
    void SetUp() override {
        ASSERT_FALSE(directory.path.empty());
        TransmitTest::SetUp();
    }
    void fresh() override {
        TransmitTest::fresh();
        session.settings.handshake = HANDSHAKE_BUFFER_QUERY;
        session.settings.baudRate = 9600;
        fake_kit().buffer.on = true;
    }
    SendResult send(const std::string& plot) {
        std::string path = directory.file("drawing.000");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << plot;
        session.file.plotHandle = open_for_reading(path.c_str());
        session.file.fileSize = static_cast<std::int32_t>(plot.size());
        return send_file(session);
    }

    ScopedTempDir directory{"buffer-query"};
};

// The plotter's earlier error is read first; after the last byte the file
// waits, showing what the plotter still holds, until it reports its buffer
// empty, and then asks for its error.
TEST_F(BufferQueryFileTest, AFileIsDoneOnceThePlotterHasDrawnIt) {
    fake_kit().buffer.ioError = 16;  // from before this file
    fake_kit().buffer.drawnPerQuery = 300;
    const std::string plot = plain_plot(2000);
    EXPECT_EQ(send(plot), SendResult{}) << "the error from before counted";
    const std::string& line = plotter();
    EXPECT_EQ(line.substr(0, 6), ASK_ERROR + ASK_ROOM);
    EXPECT_EQ(line.substr(line.size() - 3), ASK_ERROR);
    std::size_t firstStatus = line.find(ASK_STATUS);
    ASSERT_NE(firstStatus, std::string::npos);
    EXPECT_EQ(line.find(plot.substr(plot.size() - 10)) + 10, firstStatus) << "asked before the end";
    EXPECT_EQ(fake_kit().buffer.held, 0);
    EXPECT_EQ(fake_kit().buffer.lost, 0);
    EXPECT_NE(memory_row_text(16).find("The plotter still holds "), std::string::npos)
        << memory_row_text(16);
    EXPECT_FALSE(session.exchange.pacing.on) << "the pacing outlived the file";
}

TEST_F(BufferQueryFileTest, AnErrorThePlotterReportsEndsTheFileWithItsNumber) {
    fake_kit().buffer.drawnPerQuery = 1024;
    fake_kit().buffer.errorLater = 16;
    fake_kit().buffer.errorAfterBytes = 100;
    EXPECT_EQ(send(plain_plot(300)), (SendResult{SendEnd::PLOTTER_ERROR, 16}));
}

// Q, Ctrl-C and the break make the plotter throw away what it holds and
// lift the pen; an ESC or ESC "." of the plot's that went last becomes the
// discard itself.
TEST_F(BufferQueryFileTest, AnAbortDiscardsThePlottersBufferAndLiftsThePen) {
    struct Case {
        const char* name;
        std::uint16_t key;
        bool breakPressed;
        std::string plotHead;  ///< sent before the key
        std::string stop;      ///< what follows it
    };
    const std::vector<Case> cases = {
        {"Q", 'Q', false, "IN;PA100,100;PD", "\x1b.KPU;"},
        {"Ctrl-C", 0x2E03, false, "IN;PA100,100;PD", "\x1b.KPU;"},
        {"the break", 0, true, "IN;PA100,100;PD", "\x1b.KPU;"},
        {"after the plot's ESC", 'q', false, "IN;PA100,100;\x1b", ".KPU;"},
        {"after the plot's ESC .", 'q', false, "IN;PA100,100;\x1b.", "KPU;"},
    };
    const std::string asked = ASK_ERROR + ASK_ROOM;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        fake_kit_press_after_bytes(asked.size() + c.plotHead.size(), c.key);
        fake_kit().breakPressed = c.breakPressed;
        EXPECT_EQ(send(c.plotHead + "(the rest);" + plain_plot(300)).end, SendEnd::ABORTED);
        EXPECT_EQ(plotter(), asked + c.plotHead + c.stop);
        EXPECT_EQ(fake_kit().buffer.discards, 1);
        EXPECT_EQ(fake_kit().buffer.held, 3) << "the pen lift is all the plotter holds";
        EXPECT_EQ(session.exchange.aborted, 1);
    }
}

// At a stop the resume record learns what the plotter held as it threw it
// away: the question goes in one run with the discard, so a plotter that
// draws on while its answer is read has drawn no more than the record says.
TEST_F(BufferQueryFileTest, AStopAsksWhatThePlotterHeldAsItThrewItAway) {
    const std::string plot = plain_plot(3000);
    const std::string path = directory.file("drawing.000");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << plot;
    TrackedFile file;
    file.path = path;
    file.device = "/dev/ttyS0";
    file.directory = directory.file("state");
    file.bufferQuery = true;
    ASSERT_TRUE(start_resume_tracking(session.resume.tracker, file))
        << session.resume.tracker.warning;
    fake_kit().buffer.drawnPerReceive = 8;
    fake_kit_press_after_bytes(1500, 'Q');
    EXPECT_EQ(send(plot).end, SendEnd::ABORTED);
    ASSERT_TRUE(session.resume.tracker.stopped) << "the stop's question was not answered";
    EXPECT_GT(fake_kit().buffer.drawnAtDiscard, 0);
    EXPECT_EQ(session.resume.tracker.drawnLine, fake_kit().buffer.drawnAtDiscard);
    EXPECT_EQ(fake_kit().buffer.discards, 1);
}

// A plotter that does not answer is asked again after a while, and the
// screen says so, until the user gives up.
TEST_F(BufferQueryFileTest, APlotterThatDoesNotAnswerIsAskedAgainUntilQ) {
    fake_kit().buffer.silent = true;
    fake_kit_press_after_bytes(2 * ASK_ERROR.size(), 'Q');
    EXPECT_EQ(send(plain_plot(300)).end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), ASK_ERROR + ASK_ERROR + "\x1b.KPU;");
    EXPECT_NE(memory_row_text(16).find("The plotter does not answer"), std::string::npos)
        << memory_row_text(16);
}

TEST_F(BufferQueryFileTest, AnAnswerThatCannotBeReadEndsTheFileBeforeItsFirstByte) {
    fake_kit().buffer.answerB = "?garbage!\r";
    EXPECT_EQ(send(plain_plot(300)).end, SendEnd::BAD_ANSWER);
    EXPECT_EQ(plotter(), ASK_ERROR + ASK_ROOM);
}

// Makers add errors of their own (17 and 18 are common): they are named as
// such rather than given a meaning they may not have.
TEST(PlotterErrorMeaningTest, ErrorsBeyondTheCommonOnesSendTheUserToTheManual) {
    for (std::int16_t code : {1, 17, 18, 255}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(plotter_error_meaning(code), "an error of the plotter's own (see its manual)");
    }
    EXPECT_STREQ(plotter_error_meaning(11), "invalid byte after ESC .");
}

}  // namespace
}  // namespace penspool
