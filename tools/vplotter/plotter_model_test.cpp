#include "plotter_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview.h"
#include "stroke_log.h"

namespace penspool::vplotter {
namespace {

constexpr Nanos MS = 1000000;
constexpr Nanos SECOND = 1000 * MS;
// Well away from zero, so a time that was left unset or taken as relative shows up in the
// comparisons.
constexpr Nanos T0 = 100 * SECOND;

class PlotterModelTest : public ::testing::Test {
  protected:
    // The model points at the fixture's options, so these are set before this call. Plotted bytes
    // are kept so that tests can compare them.
    void start() { start_model(model, options, T0, true); }
    // The whole string arrives at one instant, so with a plotting rate set nothing is plotted
    // between its bytes.
    void receive(const std::string& bytes, Nanos at) {
        for (char c : bytes) receive_byte(model, static_cast<std::uint8_t>(c), at);
    }
    Options options;
    PlotterModel model;
};

TEST_F(PlotterModelTest, UnlimitedRatePlotsEverythingAndNeverHoldsOff) {
    start();
    // Far more than the 1024-byte buffer holds, which works because each byte leaves as soon as it
    // is stored.
    std::string data(20000, 'x');
    receive(data, T0);
    EXPECT_EQ(model.stats.bytesReceived, 20000);
    EXPECT_EQ(model.stats.bytesPlotted, 20000);
    EXPECT_EQ(model.stats.bytesLost, 0);
    EXPECT_EQ(model.stats.xoffCount, 0);
    EXPECT_EQ(model.plotted, data);
    EXPECT_EQ(take_control(model), "");
}

TEST_F(PlotterModelTest, EachByteAfterTheFirstRecordsItsGapToTheOneBefore) {
    start();
    receive("a", T0);
    receive("b", T0 + MS);
    receive("cd", T0 + 3 * MS);
    // The gaps are 1 ms from a to b, 2 ms from b to c, and 0 from c to d, which arrive together.
    EXPECT_EQ(model.stats.arrivalGaps, (std::vector<Nanos>{MS, 2 * MS, 0}));
}

// A 1 KB buffer plotting 300 bytes a second, XOFF at 80 free, XON at 128.
TEST_F(PlotterModelTest, XoffAtTheLowMarkAndXonOncePlottedDownToTheHighMark) {
    options.plotRate = 300;
    start();
    // 1024 - 943 leaves 81 free, one more than the XOFF mark.
    receive(std::string(943, 'a'), T0);
    EXPECT_EQ(take_control(model), "");
    receive("b", T0);  // 80 bytes free now
    EXPECT_EQ(take_control(model), std::string(1, XOFF));
    note_xoff_written(model, T0);
    // All ten count, since arriving at the very time of the write is enough. The "b" that caused
    // the XOFF does not.
    receive(std::string(10, 'c'), T0);
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{10});

    // 70 bytes free: 58 must be plotted for 128 to be free.
    const Nanos xonDue = T0 + (58 * SECOND + 299) / 300;
    // A byte takes 3333334 ns at this rate, longer than the 2 ms tick, so the byte's own time is
    // the one returned.
    EXPECT_EQ(next_model_event(model), T0 + (SECOND + 299) / 300) << "the first plotted byte";
    advance_model(model, xonDue - 1);
    EXPECT_EQ(take_control(model), "");
    // The 58th byte is 1 ns away. The tick alone would put the wake-up 2 ms off; the separate
    // entry for the XON gives the exact time.
    EXPECT_EQ(next_model_event(model), xonDue);
    advance_model(model, xonDue);
    EXPECT_EQ(take_control(model), std::string(1, XON));
    EXPECT_EQ(model.stats.xoffCount, 1);
    EXPECT_EQ(model.stats.xonCount, 1);
    EXPECT_EQ(model.stats.bytesPlotted, 58);
    EXPECT_EQ(model.stats.lastPlotted, xonDue);

    // Bytes after the XON no longer count against the XOFF.
    receive("d", xonDue);
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{10});
}

// The XOFF leaves when the run loop writes it, which may be well after the
// byte that filled the buffer arrived.
TEST_F(PlotterModelTest, OnlyBytesArrivingOnceTheXoffIsOnTheLineCountAgainstIt) {
    options.bufferBytes = 100;
    options.xoffAt = 10;
    options.xonAt = 20;
    // At one byte a second nothing is plotted within the few milliseconds used here, so the buffer
    // only fills.
    options.plotRate = 1;
    start();
    const Nanos filled = T0 + MS;
    const Nanos written = filled + 3 * MS;
    // 90 of 100 leaves 10 free, which is exactly the XOFF mark.
    receive(std::string(90, 'a'), filled);
    ASSERT_EQ(take_control(model), std::string(1, XOFF));
    // Read in the same batch, slotted between the fill and the write.
    receive("bb", filled + MS);
    receive("c", written - 1);
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{0}) << "not written yet";
    note_xoff_written(model, written);
    receive("d", written - 1);  // slotted before the write, read after it
    receive("eee", written);
    receive("f", written + 5 * MS);
    // The three e's and the f. The d carries a time before the write and is left out, although it
    // was handed in after the report.
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{4});
    // A second report of the same XOFF does not move its time.
    note_xoff_written(model, written + 10 * MS);
    // If the second report had moved the time to 10 ms after the write, this byte at 6 ms would
    // not count.
    receive("g", written + 6 * MS);
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{5});
    EXPECT_EQ(model.stats.bytesReceived, 99);

    // An XOFF that never reaches the line (the sender went first) counts nothing.
    start();
    receive(std::string(90, 'a'), filled);
    ASSERT_EQ(take_control(model), std::string(1, XOFF));
    drop_pending_output(model);
    // The XOFF was discarded before anyone reported it written, so its time is still -1.
    receive("hh", written);
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{0});
}

TEST_F(PlotterModelTest, FullBufferLosesBytesWhateverTheHandshake) {
    for (Handshake handshake : {Handshake::XON_XOFF, Handshake::NONE, Handshake::ACK_NAK}) {
        SCOPED_TRACE(static_cast<int>(handshake));
        options.handshake = handshake;
        options.bufferBytes = 200;
        options.plotRate = 10;
        start();
        // The first byte would leave after 100 ms, so all 205 meet a buffer that holds 200.
        receive(std::string(205, 'x'), T0);
        EXPECT_EQ(model.stats.bytesReceived, 205);
        EXPECT_EQ(model.stats.bytesLost, 5);
        // XOFF is asked for once, at 120 bytes held, and does not stop this sender. The other two
        // modes send no such byte.
        EXPECT_EQ(take_control(model),
                  handshake == Handshake::XON_XOFF ? std::string(1, XOFF) : "");
        finish_model(model);
        EXPECT_EQ(model.stats.bytesPlotted, 200);
        // 200 bytes at 10 a second, counted from the first arrival.
        EXPECT_EQ(model.stats.lastPlotted, T0 + 20 * SECOND);
    }
}

TEST_F(PlotterModelTest, HeldXoffEndsOnlyWhenTheHoldAndTheBufferAllow) {
    options.holdXoffAfter = 5;
    options.holdXoffFor = 10 * SECOND;
    start();
    receive("1234", T0);
    EXPECT_EQ(take_control(model), "");
    // The fifth byte reaches holdXoffAfter. The buffer is empty throughout, so this XOFF comes
    // from the hold alone.
    receive("5", T0);
    EXPECT_EQ(take_control(model), std::string(1, XOFF));
    note_xoff_written(model, T0);
    receive("678", T0 + SECOND);
    EXPECT_EQ(next_model_event(model), T0 + 10 * SECOND);
    advance_model(model, T0 + 10 * SECOND - 1);
    EXPECT_EQ(take_control(model), "");
    advance_model(model, T0 + 10 * SECOND);
    EXPECT_EQ(take_control(model), std::string(1, XON));
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{3});

    // Held forever: no XON, however long.
    options.holdXoffFor = -1;
    start();
    receive("12345", T0);
    advance_model(model, T0 + 1000 * SECOND);
    EXPECT_EQ(take_control(model), std::string(1, XOFF));
    // A hold without an end offers no time to wake at, and nothing is buffered or waiting.
    EXPECT_EQ(next_model_event(model), -1);

    // A hold that ends while the buffer is still full keeps the XOFF.
    options.holdXoffFor = SECOND;
    options.bufferBytes = 200;
    options.plotRate = 10;
    start();
    receive(std::string(150, 'x'), T0);
    // Ten bytes have gone, which leaves 140 held and 60 free, short of the 128 needed for XON. The
    // hold and the full buffer shared a single XOFF, hence a count of 1.
    advance_model(model, T0 + SECOND);
    EXPECT_EQ(take_control(model), std::string(1, XOFF));
    EXPECT_EQ(model.stats.xoffCount, 1);
}

TEST_F(PlotterModelTest, AnswersOnceTheQueryIsPlottedAndAfterTheDelay) {
    start();
    receive("IN;OH;OP;OI;", T0);
    // Three answers for four instructions: IN asks for nothing.
    EXPECT_EQ(take_due_replies(model, T0), "0,0,10365,7962\r250,279,10250,7479\r7475A\r");
    EXPECT_EQ(model.stats.repliesSent, 3);

    // The delay holds back the answers to device-control queries too.
    options.replyDelay = 50 * MS;
    start();
    receive("OH;\x1B.B", T0);
    EXPECT_EQ(next_model_event(model), T0 + 50 * MS);
    EXPECT_EQ(take_due_replies(model, T0 + 50 * MS - 1), "");
    // Both were queued at T0, so they fall due together and go out in the order asked.
    EXPECT_EQ(take_due_replies(model, T0 + 50 * MS), "0,0,10365,7962\r1024\r");

    // At 100 bytes a second the ";" of "OH;" after 97 bytes is plotted at 1 s.
    options.replyDelay = 0;
    options.plotRate = 100;
    start();
    receive(std::string(97, ' ') + "OH;", T0);
    // The ";" is byte 100, so 1 ns before the full second the instruction is still incomplete and
    // no answer has been queued.
    advance_model(model, T0 + SECOND - 1);
    EXPECT_EQ(take_due_replies(model, T0 + SECOND - 1), "");
    advance_model(model, T0 + SECOND);
    EXPECT_EQ(take_due_replies(model, T0 + SECOND), "0,0,10365,7962\r");
}

// Device-control queries are answered as they arrive, from the buffer as it
// is then, whatever is still waiting to be plotted; they take no room.
TEST_F(PlotterModelTest, QueriesAreAnsweredOnArrivalFromTheBufferState) {
    options.plotRate = 100;
    options.injectedStatus = 32;
    start();
    receive("\x1B.B\x1B.L\x1B.O", T0);
    // 40 is the empty-buffer bit 8 combined with the injected 32.
    EXPECT_EQ(take_due_replies(model, T0), "1024\r1024\r40\r");
    receive(std::string(500, 'x') + "LBtext\x1B.Btext", T0);
    receive("\x1B.O", T0);
    // 1024 - 506 = 518. The status is 32 alone because the buffer is no longer empty.
    EXPECT_EQ(take_due_replies(model, T0), "518\r32\r") << "506 bytes before the query";
    EXPECT_EQ(model.buffer.size(), 510u);
    // Five seconds on, 500 bytes have been plotted.
    receive("\x1B.B", T0 + 5 * SECOND);
    // 10 of the 510 bytes are left, so 1014 are free.
    EXPECT_EQ(take_due_replies(model, T0 + 5 * SECOND), "1014\r");
    advance_model(model, T0 + 6 * SECOND);
    receive("\x1B.O", T0 + 6 * SECOND);
    EXPECT_EQ(take_due_replies(model, T0 + 6 * SECOND), "40\r");
    EXPECT_EQ(model.stats.escBAnswers, 3);
    EXPECT_EQ(model.stats.escLAnswers, 1);
    EXPECT_EQ(model.stats.escOAnswers, 3);
    // Seven instructions of three bytes each: three B, one L and three O.
    EXPECT_EQ(model.stats.deviceControlBytes, 7 * 3);
    // The query arrived in the middle of the label, and taking it out joins the text on both
    // sides.
    EXPECT_EQ(model.plotted, std::string(500, 'x') + "LBtexttext");
}

TEST_F(PlotterModelTest, LastIoErrorIsReportedOnceAndOverflowSetsIt) {
    options.bufferBytes = 200;
    options.plotRate = 10;
    options.handshake = Handshake::NONE;
    start();
    receive("\x1B.E", T0);
    // One byte over the 200 that fit, which sets the overflow error reported as 16 below. The
    // second query returns 0 because the first one cleared it.
    receive(std::string(201, 'x'), T0);
    receive("\x1B.E\x1B.E", T0);
    EXPECT_EQ(take_due_replies(model, T0), "0\r16\r0\r");
    EXPECT_EQ(model.stats.bytesLost, 1);

    receive("\x1B.q", T0);
    receive("\x1B.@1;2;3:", T0);
    // No ESC .E follows, so finish_model copies the pending error into the stats.
    finish_model(model);
    EXPECT_EQ(model.stats.ioError, 14) << "the last error, never read";
    EXPECT_EQ(model.stats.escEAnswers, 3);

    // An injected error comes with the plot data, not with the queries.
    options = Options();
    options.injectedError = 15;
    options.injectErrorAfter = 3;
    start();
    receive("\x1B.E\x1B.Eab\x1B.E", T0);
    // The c is the third data byte but the twelfth received, which shows that the trigger counts
    // plot data only.
    receive("c\x1B.E\x1B.E", T0);
    EXPECT_EQ(take_due_replies(model, T0), "0\r0\r0\r15\r0\r");
}

TEST_F(PlotterModelTest, AbortEmptiesTheBufferAndTheInstructionInProgress) {
    options.bufferBytes = 200;
    options.xoffAt = 20;
    options.xonAt = 40;
    options.plotRate = 10;
    start();
    // The mark is met at 180 bytes held; 185 leaves 15 free.
    receive(std::string(185, 'x'), T0);
    EXPECT_EQ(take_control(model), std::string(1, XOFF));
    receive("\x1B.K\x1B.B", T0);
    // The abort frees all 200 bytes, past the XON mark of 40, without any byte being plotted.
    EXPECT_EQ(take_control(model), std::string(1, XON));
    EXPECT_EQ(take_due_replies(model, T0), "200\r");
    EXPECT_EQ(model.stats.bufferDiscards, 1);
    EXPECT_EQ(model.stats.bytesDiscarded, 185);
    EXPECT_EQ(model.stats.bytesPlotted, 0);

    // An OH whose ";" comes after the abort is never answered.
    options.plotRate = 0;
    start();
    // At unlimited rate O and H have already reached the parser when the abort arrives, so this
    // checks the parser's reset and not the emptied buffer.
    receive("OH\x1B.K;OI;", T0);
    EXPECT_EQ(take_due_replies(model, T0), "7475A\r");
}

TEST_F(PlotterModelTest, SizeWhenEmptyWaitsForTheBufferToDrain) {
    options.plotRate = 100;
    options.sizeWhenEmpty = true;
    start();
    receive(std::string(50, 'x') + "\x1B.L", T0);
    EXPECT_EQ(take_due_replies(model, T0), "");
    // The 50 bytes are gone after half a second, and the waiting answer is queued at that moment.
    advance_model(model, T0 + SECOND);
    EXPECT_EQ(take_due_replies(model, T0 + SECOND), "1024\r");
    EXPECT_EQ(model.stats.escLAnswers, 1);
    receive("\x1B.L", T0 + SECOND);
    EXPECT_EQ(take_due_replies(model, T0 + SECOND), "1024\r") << "empty: answered at once";
}

// An adapter that drops XOFF: the plotter still asks for a stop, but the
// sender never hears it and the buffer overflows.
TEST_F(PlotterModelTest, DroppedXoffIsCountedButNeverSent) {
    options.dropXoff = true;
    options.plotRate = 300;
    start();
    receive(std::string(1100, 'x'), T0);
    EXPECT_EQ(take_control(model), "");
    EXPECT_EQ(model.stats.xoffCount, 1);
    // 1100 - 1024 = 76, as nothing is plotted while all of them arrive at T0.
    EXPECT_EQ(model.stats.bytesLost, 76);
    advance_model(model, T0 + 10 * SECOND);
    EXPECT_EQ(take_control(model), "");
    // Ten seconds is enough to plot all 1024 bytes. The XON is counted when the room returns,
    // though it is not sent either.
    EXPECT_EQ(model.stats.xonCount, 1);
    EXPECT_EQ(model.stats.bytesAfterXoff, std::vector<std::int64_t>{0});
}

TEST_F(PlotterModelTest, EscapeAtTheEndIsPlotData) {
    start();
    receive("PU;\x1B", T0);
    // The ESC is held until the next byte shows whether it begins an instruction, so it is not yet
    // among the plotted bytes.
    EXPECT_EQ(model.plotted, "PU;");
    finish_model(model);
    EXPECT_EQ(model.plotted, "PU;\x1B");
    EXPECT_EQ(model.stats.deviceControlBytes, 0);
}

TEST_F(PlotterModelTest, AcknowledgesEachGreaterThanOutsideABlock) {
    options.handshake = Handshake::ACK_NAK;
    start();
    // The literal is split because "\x02A" would be read as one hex escape. The first '>' is
    // inside the block; the ESC is passed on as data, the \x03 closes the block, and only the last
    // '>' is acknowledged.
    receive(
        "\x02"
        "A>\x1B\x03>",
        T0);
    EXPECT_EQ(take_due_replies(model, T0), "\x06\r");
    EXPECT_EQ(model.stats.acknowledgementsSent, 1);

    options.blockOpen = '[';
    options.blockClose = ']';
    start();
    // With the brackets as delimiters, \x02 is an ordinary byte and opens nothing, so the '>'
    // after it is acknowledged too.
    receive("[>]>\x02>", T0);
    EXPECT_EQ(take_due_replies(model, T0), "\x06\r\x06\r");

    options.noReply = true;
    start();
    receive(">", T0);
    EXPECT_EQ(take_due_replies(model, T0), "");

    // Outside the ACK/NAK mode ">" is plain data.
    options = Options();
    start();
    receive(">", T0);
    EXPECT_EQ(take_due_replies(model, T0), "");
}

TEST_F(PlotterModelTest, ModemLinesFollowTheirSchedule) {
    options.lines[LINE_CTS].lowAfterBytes = 3;
    options.lines[LINE_CTS].highAfter = 100 * MS;
    options.lines[LINE_DSR].lowAtStart = true;
    options.lines[LINE_DSR].highAfter = 20 * MS;
    start();
    EXPECT_TRUE(model.lineOn[LINE_CTS]);
    EXPECT_FALSE(model.lineOn[LINE_DSR]);
    receive("a", T0);
    advance_model(model, T0 + 20 * MS);
    EXPECT_TRUE(model.lineOn[LINE_DSR]);
    EXPECT_TRUE(model.linesChanged);
    // The model only sets this flag; whoever reads it has to clear it.
    model.linesChanged = false;
    // The c is the third byte and turns CTS off at 30 ms, so the line is due back at 130 ms.
    receive("bc", T0 + 30 * MS);
    EXPECT_FALSE(model.lineOn[LINE_CTS]);
    EXPECT_TRUE(model.linesChanged);
    receive("d", T0 + 50 * MS);
    EXPECT_EQ(next_model_event(model), T0 + 130 * MS);
    advance_model(model, T0 + 130 * MS);
    EXPECT_TRUE(model.lineOn[LINE_CTS]);
    receive("e", T0 + 140 * MS);
    // The c is not counted, because the lines are looked at before its arrival turns CTS off.
    EXPECT_EQ(model.stats.bytesWhileCtsOrDsrOff, 2) << "a with DSR off, d with CTS off";
}

TEST_F(PlotterModelTest, HangsUpAfterItsByteCount) {
    options.hangupAfter = 4;
    start();
    EXPECT_EQ(bytes_until_hangup(model), 4);
    receive("abc", T0);
    EXPECT_EQ(bytes_until_hangup(model), 1);
    EXPECT_FALSE(model.hangupDue);
    receive("d", T0);
    EXPECT_TRUE(model.hangupDue);
    EXPECT_EQ(bytes_until_hangup(model), 0);
}

TEST_F(PlotterModelTest, TimeNeverRunsBackwards) {
    options.plotRate = 10;
    start();
    advance_model(model, T0 + SECOND);
    // Stamped a second in the past, so it is taken as arriving at the model's time. Its plotting
    // starts there too and takes 100 ms at 10 bytes a second.
    receive("x", T0);
    EXPECT_EQ(model.stats.firstByte, T0 + SECOND);
    finish_model(model);
    EXPECT_EQ(model.stats.lastPlotted, T0 + SECOND + 100 * MS);
}

}  // namespace
}  // namespace penspool::vplotter

namespace penspool::vplotter {
namespace {

// A pen of 10 cm/s without acceleration or lift time: a 4000-unit stroke
// (10 cm) takes one second.
class DrawSpeedTest : public PlotterModelTest {
  protected:
    void SetUp() override {
        options.drawSpeed = {true, 10, 10, 0, 0, 0};
        options.bufferBytes = 100;
        options.xoffAt = 10;
        options.xonAt = 50;
        start();
    }
};

TEST_F(DrawSpeedTest, TheBufferDrainsAsThePenDraws) {
    receive("PD4000,0;PD0,0;OH;", T0);
    // The first stroke is under way: what follows waits in the buffer.
    EXPECT_EQ(model.buffer.size(), 9u);
    EXPECT_EQ(next_model_event(model), T0 + SECOND);
    advance_model(model, T0 + SECOND - 1);
    EXPECT_EQ(model.buffer.size(), 9u);
    EXPECT_TRUE(model.replies.empty());
    advance_model(model, T0 + SECOND);
    EXPECT_EQ(model.buffer.size(), 3u) << "the second stroke has begun";
    advance_model(model, T0 + 2 * SECOND);
    EXPECT_TRUE(model.buffer.empty());
    ASSERT_EQ(model.replies.size(), 1u);
    EXPECT_EQ(model.replies.front().due, T0 + 2 * SECOND) << "OH is answered once drawn up to it";
    EXPECT_DOUBLE_EQ(model.stats.drawSeconds, 2);
    EXPECT_EQ(model.stats.lastDrawn, T0 + 2 * SECOND);
}

TEST_F(DrawSpeedTest, ADrawingThatFillsTheBufferHoldsTheLineOff) {
    receive("PD4000,0;" + std::string(92, ';'), T0);
    EXPECT_EQ(take_control(model), std::string(1, XOFF)) << "8 bytes free while the pen draws";
    advance_model(model, T0 + SECOND);
    EXPECT_EQ(take_control(model), std::string(1, XON));
    EXPECT_TRUE(model.buffer.empty());
    finish_model(model);
    EXPECT_EQ(model.stats.bytesPlotted, 101);
}

TEST_F(DrawSpeedTest, FinishingDrawsWhatIsStillBuffered) {
    // The last instruction has no terminator: it is drawn all the same.
    receive("PD4000,0;PD0,0;PD4000,0", T0);
    finish_model(model);
    EXPECT_EQ(model.stats.lastDrawn, T0 + 3 * SECOND);
    EXPECT_EQ(model.stats.lastPlotted, T0 + 2 * SECOND);
}

}  // namespace
}  // namespace penspool::vplotter

namespace penspool::vplotter {
namespace {

// The model keeping its marks; the log read back as the stroke file's lines.
class StrokeLogTest : public PlotterModelTest {
  protected:
    void start() { start_model(model, options, T0, false, true); }
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const StrokeLogEntry& entry : take_stroke_log(model))
            lines.push_back(stroke_log_line(entry));
        return lines;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(StrokeLogTest, AMarkIsLoggedOnceDrawnWithTheNumberOfTheByteThatMadeIt) {
    options.plotRate = 10;
    start();
    start_connection(model);
    // The query is taken off the line and left out of the numbering.
    receive("\x1B.BSP1;PD100,0;", T0);
    EXPECT_EQ(log(), Lines{"connection 1\n"});
    advance_model(model, T0 + 11 * SECOND / 10);
    EXPECT_EQ(log(), Lines{}) << "received, not yet drawn";
    advance_model(model, T0 + 12 * SECOND / 10);
    EXPECT_EQ(log(), Lines{"stroke 1 0.000 0.000 100.000 0.000 12 solid\n"})
        << "the ; ends the pair";
}

TEST_F(StrokeLogTest, APowerCutLosesTheBufferAndTheMarkUnderWayAndStartsAfresh) {
    options.drawSpeed = {true, 10, 10, 0, 0, 0};  // 4000 units a second
    start();
    receive("SP2;IP0,0,1000,1000;SC0,10,0,10;PR;PD40,0;PD-40,0;PU;", T0);
    advance_model(model, T0 + SECOND);
    EXPECT_EQ(log(), Lines{"stroke 2 0.000 0.000 4000.000 0.000 42 solid\n"});
    EXPECT_EQ(model.buffer.size(), 3u) << "the second stroke is under way";
    cut_power(model, T0 + 3 * SECOND / 2);
    EXPECT_EQ(log(), Lines{"power-cut 53 1\n"});
    EXPECT_EQ(model.stats.powerCuts, 1);
    EXPECT_EQ(model.stats.marksCut, 1);
    EXPECT_EQ(model.stats.bytesLostToPowerCut, 3);
    EXPECT_TRUE(model.buffer.empty());

    // No pen, absolute, unscaled, from the origin; then a pen again.
    receive("PD4000,0;SP1;PD4000,4000;", T0 + 2 * SECOND);
    finish_model(model);
    EXPECT_EQ(log(), (Lines{"stroke 0 0.000 0.000 4000.000 0.000 62 solid\n",
                            "stroke 1 4000.000 0.000 4000.000 4000.000 78 solid\n"}));
    EXPECT_EQ(model.stats.bytesPlotted + model.stats.bytesLostToPowerCut,
              model.stats.bytesReceived);
}

// ESC .K drops the buffer and the instruction the plotter had begun to read,
// and lets the pen finish the stroke it is drawing, as a plotter finishes
// the instruction it is carrying out.
TEST_F(StrokeLogTest, TheDiscardLetsTheStrokeUnderWayFinish) {
    options.drawSpeed = {true, 10, 10, 0, 0, 0};  // 4000 units a second
    start();
    receive("SP1;PD4000,0,4000,4000,0,40", T0);
    advance_model(model, T0 + 3 * SECOND / 2);
    EXPECT_EQ(log(), Lines{"stroke 1 0.000 0.000 4000.000 0.000 13 solid\n"});
    receive("\x1B.K0,0;", T0 + 3 * SECOND / 2);
    EXPECT_EQ(model.stats.bytesDiscarded, 4);
    finish_model(model);
    EXPECT_EQ(log(), Lines{"stroke 1 4000.000 0.000 4000.000 4000.000 23 solid\n"})
        << "the stroke under way is finished, the pairs after the discard start no stroke";
}

// The count leaves out the query, so it follows the file sent: the power
// goes after "SP1;", and the stroke is drawn without a pen.
TEST_F(StrokeLogTest, PowerCutAfterCountsPlotData) {
    options.powerCutAfter = 4;
    start();
    receive("\x1B.BSP1;\x1B.OPD1,0;", T0);
    advance_model(model, T0);
    EXPECT_EQ(log(), (Lines{"power-cut 4 0\n", "stroke 0 0.000 0.000 1.000 0.000 10 solid\n"}));
    EXPECT_EQ(model.stats.powerCuts, 1);
}

TEST_F(StrokeLogTest, APowerCutForgetsTheLabelTheXoffTheErrorAndTheAnswersWaiting) {
    options.bufferBytes = 100;
    options.xoffAt = 10;
    options.xonAt = 20;
    options.plotRate = 1;
    start();
    receive("SP1;DT*;LBab", T0);
    advance_model(model, T0 + 12 * SECOND);
    EXPECT_EQ(log().size(), 2u) << "two characters";
    receive("OH;" + std::string(95, 'x'), T0 + 12 * SECOND);
    EXPECT_EQ(take_control(model), std::string(1, XOFF));
    cut_power(model, T0 + 12 * SECOND);
    EXPECT_EQ(take_control(model), "") << "a plotter that has just come on sends no XON";
    EXPECT_EQ(model.stats.bytesLostToPowerCut, 98);
    EXPECT_EQ(log(), Lines{"power-cut 110 0\n"});

    // The bytes after the cut are instructions again, not label text, and
    // "*" terminates nothing; ESC .E finds no error.
    options.plotRate = 0;
    receive("\x1B.EPD100,0;LBc*d\x03", T0 + 13 * SECOND);
    EXPECT_EQ(take_due_replies(model, T0 + 13 * SECOND), "0\r") << "no answer to OH either";
    Lines after = log();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], "stroke 0 0.000 0.000 100.000 0.000 118 solid\n");
    EXPECT_EQ(after[1].substr(0, 28), "label 0 100.000 0.000 75.000");
    EXPECT_EQ(after[2].substr(after[2].size() - 14), " 42 122 0.000\n") << "the * is text";
    EXPECT_EQ(after[3].substr(after[3].size() - 15), " 100 123 0.000\n");
}

// With --power-off-for the plotter is dead for a while after the cut: what
// comes meanwhile is lost, questions go unanswered and a hold gets no XOFF;
// then it reads on as at power-on.
TEST_F(StrokeLogTest, APlotterOffAfterAPowerCutLosesWhatComesAndAnswersNothing) {
    options.powerOffFor = 2 * SECOND;
    options.plotRate = 0;
    options.holdXoffAfter = 12;
    start();
    receive("SP1;PD1,0;", T0);
    cut_power(model, T0 + SECOND);
    receive("\x1B.BSP2;PD9,0;", T0 + 2 * SECOND);
    EXPECT_EQ(take_due_replies(model, T0 + 2 * SECOND), "");
    EXPECT_EQ(take_control(model), "");
    EXPECT_EQ(model.stats.bytesWhileOff, 13);
    receive("\x1B.BSP3;PD5,0;", T0 + 3 * SECOND);
    finish_model(model);
    EXPECT_NE(take_due_replies(model, T0 + 3 * SECOND), "") << "back on, it answers";
    EXPECT_EQ(take_control(model), std::string(1, XOFF)) << "and holds the line as asked";
    EXPECT_EQ(log(), (Lines{"stroke 1 0.000 0.000 1.000 0.000 10 solid\n", "power-cut 10 0\n",
                            "stroke 3 0.000 0.000 5.000 0.000 20 solid\n"}));
}

// The second sender came while the first one's bytes were still buffered,
// and the power goes before either is drawn: the preview draws what comes
// after the cut as a picture of its own, and nothing of what was lost.
TEST_F(PlotterModelTest, APowerCutStartsAPictureOfItsOwn) {
    options.plotRate = 10;
    start();
    start_connection(model);
    receive("SP1;PD1,1;", T0);
    start_connection(model);
    receive("SP2;PD2,2;", T0);
    cut_power(model, T0 + 4 * SECOND / 10);  // "SP1;" plotted
    receive("PD3,3;", T0 + SECOND);
    finish_model(model);
    EXPECT_EQ(split_pictures(model.plotted, model.connectionStarts),
              (std::vector<std::string>{"PD3,3;"}));
}

}  // namespace
}  // namespace penspool::vplotter
