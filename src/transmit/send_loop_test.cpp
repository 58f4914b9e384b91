#include "transmit/send_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/current_file.h"
#include "core/settings.h"
#include "support/files.h"
#include "testing/memory_screen.h"
#include "testing/scoped_temp_dir.h"
#include "testing/transmit_fixture.h"
#include "transmit/exchange.h"
#include "transmit/plot_file.h"

namespace penspool {
namespace {

const std::string MARKER = ORIGIN_MARKER;
constexpr std::int16_t MODEL_7586B = 4;
constexpr std::int16_t MODEL_HPGL2 = 50;

class SendLoopTest : public TransmitTest {
  protected:
    void SetUp() override {
        ASSERT_FALSE(directory.path.empty());
        TransmitTest::SetUp();
    }

    /// Makes a file of `bytes` the open plot file.
    void open_plot(const std::string& bytes) {
        close_plot();
        std::string path = directory.file("drawing.000");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        std::string opened;
        session.file.plotHandle = open_for_reading(path.c_str(), &opened, &session.file.opened);
        ASSERT_GE(session.file.plotHandle, 0);
        session.file.fileSize = static_cast<std::int32_t>(bytes.size());
    }
    /// Adds `bytes` to the end of the open plot file, as a writer would.
    void append_to_plot(const std::string& bytes) {
        std::ofstream(directory.file("drawing.000"), std::ios::binary | std::ios::app) << bytes;
    }
    /// A plot file whose reads fail.
    void open_unreadable_plot() {
        close_plot();
        session.file.plotHandle = ::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(session.file.plotHandle, 0);
        session.file.fileSize = 100;
    }
    /// The first bytes the plot file would give now.
    std::string next_bytes(std::int16_t count) {
        std::uint8_t buffer[CHUNK_SIZE];
        std::int16_t n = read_plot_chunk(session.file, buffer, count);
        return n > 0 ? std::string(reinterpret_cast<char*>(buffer), n) : "";
    }
    void long_axis(std::int16_t model) {
        PlotSettings& settings = session.settings;
        settings.longAxis = 1;
        settings.originDirective = 1;
        settings.model = model;
    }
    // The fixture's reset closes the plot file left open at the end.
    void close_plot() {
        if (session.file.plotHandle >= 0)
            close_file(session.file.plotHandle);
        session.file.plotHandle = -1;
    }

    ScopedTempDir directory{"send-loop"};
};

std::string ordinary_hpgl(std::size_t length) {
    std::string text;
    for (int i = 0; text.size() < length; ++i) text += "PD" + std::to_string(i) + ",0;";
    return text.substr(0, length);
}

TEST_F(SendLoopTest, OnePassSendsTheFileInChunks) {
    const std::string file = "IN;" + ordinary_hpgl(500);
    open_plot(file);
    EXPECT_EQ(send_file(session).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), file);
    EXPECT_EQ(session.file.bytesSent, 0);
    EXPECT_EQ(next_bytes(3), "IN;");
}

/// The percentage field of the status screen.
std::string percent_shown() {
    return memory_text(10, 48, 4);
}

TEST_F(SendLoopTest, EmptyFile) {
    open_plot("");
    EXPECT_EQ(send_file(session).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "");
    EXPECT_EQ(session.file.bytesSent, 0);
    EXPECT_EQ(percent_shown(), "    ");
}

TEST_F(SendLoopTest, ProgressAfterEachChunkCountsTheChunksBeforeIt) {
    // Chunks of 80, 80 and 40 bytes. An abort in a chunk leaves the figure
    // shown after the chunk before it.
    struct Case {
        std::size_t abortAfterBytes;  ///< 0: no abort
        const char* shown;
    };
    const std::vector<Case> cases = {{1, "    "}, {81, "0%  "}, {161, "40% "}, {0, "80% "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fresh();
        open_plot(ordinary_hpgl(200));
        if (c.abortAfterBytes != 0)
            fake_kit_press_after_bytes(c.abortAfterBytes, 'Q');
        send_file(session);
        EXPECT_EQ(percent_shown(), c.shown);
        EXPECT_EQ(session.file.bytesSent, 0);
    }
}

TEST_F(SendLoopTest, DrawingLongerThanAFrameIsSentOncePerFrame) {
    // The head "IN;DF;" and the directive end at byte 37 of the first chunk.
    const std::string tail = "SP1;PA0,0;" + ordinary_hpgl(120);
    const std::string file = "IN;DF;" + MARKER + "1,0,0,100000,20000;" + tail;
    struct Case {
        const char* name;
        std::int16_t model;
        std::string sent;
    };
    const std::string firstPass = "IN;DF;OH;OP;SC0,39200,0,24400;" + tail;
    const std::vector<Case> cases = {
        {"7586B: three frames", MODEL_7586B, firstPass + "FR;" + tail + "FR;" + tail},
        {"HPGL2 counts no frames", MODEL_HPGL2, firstPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        long_axis(c.model);
        plotter_answers("0,0,10,10\r", "400,300,39600,24700\r");
        open_plot(file);
        EXPECT_EQ(send_file(session).end, SendEnd::DONE);
        EXPECT_EQ(plotter(), c.sent);
        EXPECT_EQ(session.settings.framesLeft, 0);
        EXPECT_FALSE(session.filter.repeatPass);
        EXPECT_EQ(next_bytes(6), "IN;DF;");
    }
}

TEST_F(SendLoopTest, LongDrawingWithDeviceControlReachesThePlotterWholeInEveryFrame) {
    // Escape sequences at the drawing's start, in set-ups across chunk ends,
    // and the drawing's end, which only the last frame sends, with what
    // follows it.
    const std::string ESC = "\x1b";
    const std::string drawing = "SP1;" + ESC + ".(" + ESC + ".I81;;17:" + ordinary_hpgl(150) + ESC +
                                ".N;19:" + ordinary_hpgl(150) + ESC + ".M10;;;13:";
    const std::string end = ESC + ".)" + "SP0;";
    long_axis(MODEL_7586B);
    plotter_answers("0,0,10,10\r", "400,300,39600,24700\r");
    open_plot("IN;DF;" + MARKER + "1,0,0,100000,20000;" + drawing + end);
    EXPECT_EQ(send_file(session).end, SendEnd::DONE);
    const std::string firstPass = "IN;DF;OH;OP;SC0,39200,0,24400;" + drawing;
    EXPECT_EQ(plotter(), firstPass + "FR;" + drawing + "FR;" + drawing + end);
    EXPECT_EQ(session.settings.framesLeft, 0);
}

TEST_F(SendLoopTest, WhatIsHeldBackAtTheEndOfTheFile) {
    // What could have begun a marker or a drawing's end is held until the
    // next byte shows what it is; at the end of the file there is none, and
    // it reaches the plotter. A directive that the file ends in never does,
    // and the file is not sent whole.
    const std::string ESC = "\x1b";
    struct Case {
        const char* name;
        std::int16_t delay;
        std::string tail;
        bool sent;  ///< the tail reaches the plotter and the file is sent whole
    };
    const std::vector<Case> cases = {
        {"a lone ESC", 0, ESC, true},
        {"the start of the marker", 0, MARKER.substr(0, 7), true},
        {"all of the marker but its last letter", 0, MARKER.substr(0, MARKER.size() - 1), true},
        {"ESC . with frames left", 0, ESC + ".", true},
        {"the start of the marker, paced", 3, MARKER.substr(0, 5), true},
        {"the whole marker", 0, MARKER, false},
        {"a directive without its semicolon", 0, MARKER + "1,0,0,5,5 PU", false},
    };
    // The directive leaves frames to send, so ESC "." is held too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        long_axis(MODEL_7586B);
        session.settings.delay = c.delay;
        plotter_answers("0,0,10,10\r", "400,300,39600,24700\r");
        open_plot("IN;DF;" + MARKER + "1,0,0,100000,20000;SP1;PA0,0;" + c.tail);
        EXPECT_EQ(send_pass(session, false).end, c.sent ? SendEnd::DONE : SendEnd::INCOMPLETE);
        EXPECT_EQ(plotter(), "IN;DF;OH;OP;SC0,39200,0,24400;SP1;PA0,0;" + (c.sent ? c.tail : ""));
    }
}

TEST_F(SendLoopTest, DirectiveMetAgainInARepeatPassDoesNotRestartTheCount) {
    // No "DF;": each repeat pass sends the whole file, directive included.
    const std::string tail = "SP1;" + ordinary_hpgl(100);
    long_axis(MODEL_7586B);
    for (int reply = 0; reply < 6; ++reply) fake_kit_reply("0,0,10,10\r");
    // Should the passes not end, the key ends them instead of the test hanging.
    fake_kit_press_after_polls(1500, 'Q');
    open_plot("IN;" + directive("3,0,0,100000,20000") + tail);
    EXPECT_EQ(send_file(session).end, SendEnd::DONE);
    const std::string pass = "IN;OH;OP;SC0,100000,0,20000;" + tail;
    EXPECT_EQ(plotter(), pass + pass + pass);
    EXPECT_EQ(session.settings.framesLeft, 0);
}

TEST_F(SendLoopTest, RepeatPassHeadIsCutThroughTheCommandAfterDF) {
    const std::string pad77 = ordinary_hpgl(77);
    struct Case {
        const char* name;
        std::string file;
        std::string sent;
    };
    const std::string more = "SP1;" + ordinary_hpgl(30);
    const std::vector<Case> cases = {
        {"command within the chunk", "IN;DF;" + MARKER + "1,0,0,100000,20000;" + more,
         "FR;" + more},
        {"no DF; in the first chunk", "IN;" + more, "IN;" + more},
        {"DF; only after the first chunk", ordinary_hpgl(80) + "DF;PA;",
         ordinary_hpgl(80) + "DF;PA;"},
        {"DF; after a NUL byte", std::string("IN;\0DF;PA;", 10) + more,
         std::string("IN;\0DF;PA;", 10) + more},
        {"80th byte ends the command", "DF;LB" + std::string(74, 'A') + ";" + more, "FR;" + more},
        {"DF; ends the chunk", pad77 + "DF;" + "PA1,1;" + more, "FR;" + more},
        {"command over two chunk ends", pad77 + "DF;LB" + std::string(100, 'A') + ";" + more,
         "FR;" + more},
        {"file ends inside the command", pad77 + "DF;LBAAAA", "FR;"},
        {"the head is the whole file", "DF;PA;", "FR;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        session.settings.longAxis = 1;
        session.settings.framesLeft = 1;
        open_plot(c.file);
        EXPECT_EQ(send_pass(session, false).end, SendEnd::DONE);
        EXPECT_EQ(plotter(), c.sent);
        EXPECT_EQ(session.settings.framesLeft, 0);
    }
}

TEST_F(SendLoopTest, AbortInTheSecondOfThreePasses) {
    const std::string tail = "SP1;" + ordinary_hpgl(200);
    long_axis(MODEL_7586B);
    plotter_answers("0,0,10,10\r", "400,300,39600,24700\r");
    open_plot("IN;DF;" + directive("1,0,0,100000,20000") + tail);
    const std::string firstPass = "IN;DF;OH;OP;SC0,39200,0,24400;" + tail;
    fake_kit_press_after_bytes(firstPass.size() + 50, 'Q');
    EXPECT_EQ(send_file(session).end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), firstPass + "FR;" + tail.substr(0, 47));
    EXPECT_EQ(session.settings.framesLeft, 1);
    EXPECT_EQ(session.exchange.aborted, 1);
    EXPECT_EQ(session.file.bytesSent, 0);
    EXPECT_EQ(next_bytes(6), "IN;DF;");
}

TEST_F(SendLoopTest, AbortWhileSendingTheFrameAdvance) {
    long_axis(MODEL_7586B);
    session.settings.framesLeft = 1;
    open_plot("DF;PA;SP1;");
    fake_kit_press_after_bytes(2, 'Q');
    EXPECT_EQ(send_file(session).end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), "FR");
}

TEST_F(SendLoopTest, LostLineEndsTheFileWherever) {
    // In the plot data, in the directive's exchange, and in the frame
    // advance of a repeat pass: no further pass starts.
    const std::string tail = "SP1;" + ordinary_hpgl(200);
    const std::string file = "IN;DF;" + directive("1,0,0,100000,20000") + tail;
    const std::string firstPass = "IN;DF;OH;OP;SC0,39200,0,24400;" + tail;
    for (std::size_t goneAfter : {std::size_t{40}, std::size_t{8}, firstPass.size() + 1}) {
        SCOPED_TRACE(goneAfter);
        fresh();
        long_axis(MODEL_7586B);
        plotter_answers("0,0,10,10\r", "400,300,39600,24700\r");
        open_plot(file);
        fake_kit().goneAfterBytes = static_cast<int>(goneAfter);
        fake_kit_press_after_polls(100, 'Q');
        EXPECT_EQ(send_file(session).end, SendEnd::LINE_LOST);
        EXPECT_EQ(plotter(), (firstPass + "FR;").substr(0, goneAfter));
        EXPECT_EQ(session.file.bytesSent, 0);
        EXPECT_EQ(next_bytes(6), "IN;DF;");
    }
}

TEST_F(SendLoopTest, ReadFailureEndsThePassAsIncomplete) {
    open_unreadable_plot();
    EXPECT_EQ(send_file(session).end, SendEnd::INCOMPLETE);
    EXPECT_EQ(plotter(), "");
}

TEST_F(SendLoopTest, DirectiveOverflowEndsThePassAsIncomplete) {
    session.settings.originDirective = 1;
    open_plot("PU;" + MARKER + std::string(81, '1') + ";SP1;" + ordinary_hpgl(100));
    EXPECT_EQ(send_file(session).end, SendEnd::INCOMPLETE);
    EXPECT_EQ(plotter(), "PU;");
    EXPECT_EQ(session.file.bytesSent, 0);
}

TEST_F(SendLoopTest, FileThatChangedEndsWithItsPass) {
    // What went out is not the drawing: whatever the frames left, no
    // further pass goes out.
    const std::string tail = "SP1;" + ordinary_hpgl(200);
    long_axis(MODEL_7586B);
    plotter_answers("0,0,10,10\r", "400,300,39600,24700\r");
    open_plot("IN;DF;" + directive("1,0,0,100000,20000") + tail);
    append_to_plot("PU;");
    EXPECT_EQ(send_file(session), (SendResult{SendEnd::INCOMPLETE, SHORTFALL_CHANGED}));
    EXPECT_EQ(plotter(), "IN;DF;OH;OP;SC0,39200,0,24400;" + tail + "PU;");
    EXPECT_EQ(session.file.change.kind, FileChange::GROWN);
    EXPECT_EQ(session.file.bytesSent, 0);
    EXPECT_EQ(next_bytes(6), "IN;DF;");
}

TEST_F(SendLoopTest, EveryPassStartsScanningAfresh) {
    // The file ends inside a marker: each pass sends the held start of it at
    // the end, and the next pass still sends its first bytes.
    long_axis(MODEL_7586B);
    session.settings.framesLeft = 2;
    const std::string file = "PA;" + MARKER.substr(0, 4);
    open_plot(file);
    EXPECT_EQ(send_file(session).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), file + file);
}

}  // namespace
}  // namespace penspool
