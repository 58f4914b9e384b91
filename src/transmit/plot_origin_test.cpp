#include "transmit/plot_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "testing/rejected_directives.h"
#include "testing/transmit_fixture.h"
#include "transmit/exchange.h"

namespace penspool {
namespace {

const std::string HARD_CLIP = "0,0,40000,25000\r";
const std::string SCALE_POINTS = "400,300,39600,24700\r";

std::string padded(const std::string& text, std::size_t length) {
    return text + std::string(length - text.size(), ' ');
}

using PlotOriginTest = TransmitTest;

TEST_F(PlotOriginTest, ScalingCommandPlacesTheDrawingByMode) {
    struct Case {
        const char* text;
        const char* command;
    };
    const std::vector<Case> cases = {
        {"1,1000,500,31000,20500", "SC1000,40200,500,24900;"},
        {"2,1000,500,31000,20500", "SC-8200,31000,-3900,20500;"},
        {"3,1000,500,31000,20500", "SC1000,31000,500,20500;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        plotter_answers(HARD_CLIP, SCALE_POINTS);
        EXPECT_EQ(apply_plot_origin(session, c.text, false), SendResult{});
        EXPECT_EQ(plotter(), std::string("OH;OP;") + c.command);
        EXPECT_TRUE(fake_kit().replies.empty());
    }
}

TEST_F(PlotOriginTest, ParameterTextsAndReplies) {
    struct Case {
        const char* name;
        std::string text;
        std::string hardClip;
        std::string scalePoints;
        SendEnd result;
        std::int16_t code;
        std::string sent;
    };
    const SendEnd DONE = SendEnd::DONE, FAILED = SendEnd::REJECTED;
    const std::string fit = "OH;OP;SC0,1,0,1;";
    const std::vector<Case> cases = {
        {"six numbers", "3,0,0,1,1,99", HARD_CLIP, SCALE_POINTS, DONE, 0, fit},
        {"blank after each comma", " 3, 0,\t0, 1, 1", HARD_CLIP, SCALE_POINTS, DONE, 0, fit},
        {"signs", "+3,-0,+0,+1,1", HARD_CLIP, SCALE_POINTS, DONE, 0, fit},
        {"blank before a comma", "3 ,0,0,1,1", HARD_CLIP, SCALE_POINTS, FAILED, 10, ""},
        {"four numbers", "3,0,0,1", HARD_CLIP, SCALE_POINTS, FAILED, 10, ""},
        {"empty text", "", HARD_CLIP, SCALE_POINTS, FAILED, 10, ""},
        {"sign without digits", "3,0,0,-,1", HARD_CLIP, SCALE_POINTS, FAILED, 10, ""},
        {"x2 one below x1", "1,10,0,9,5", HARD_CLIP, SCALE_POINTS, FAILED, 10, ""},
        {"y2 one below y1", "1,0,10,5,9", HARD_CLIP, SCALE_POINTS, FAILED, 10, ""},
        {"zero width and height", "3,7,7,7,7", HARD_CLIP, SCALE_POINTS, DONE, 0,
         "OH;OP;SC7,7,7,7;"},
        {"mode 0", "0,0,0,1,1", HARD_CLIP, SCALE_POINTS, FAILED, 10, "OH;OP;"},
        {"mode 4", "4,0,0,1,1", HARD_CLIP, SCALE_POINTS, FAILED, 10, "OH;OP;"},
        {"mode -1", "-1,0,0,1,1", HARD_CLIP, SCALE_POINTS, FAILED, 10, "OH;OP;"},
        // A mode beyond 16 bits is held at the limit, so it cannot wrap to 1.
        {"mode 65537", "65537,0,0,1,1", HARD_CLIP, SCALE_POINTS, FAILED, 10, "OH;OP;"},
        {"hard clip garbage", "3,0,0,1,1", "?\r", SCALE_POINTS, FAILED, 11, "OH;"},
        {"hard clip of three numbers", "3,0,0,1,1", "0,0,40000\r", SCALE_POINTS, FAILED, 11, "OH;"},
        {"hard clip of 78 characters", "3,0,0,1,1", padded("0,0,40000,25000", 78) + "\r",
         SCALE_POINTS, DONE, 0, fit},
        {"hard clip of 79 characters", "3,0,0,1,1", padded("0,0,40000,25000", 79) + "\r",
         SCALE_POINTS, FAILED, 11, "OH;"},
        {"scale points garbage", "3,0,0,1,1", HARD_CLIP, "1;2;3;4\r", FAILED, 12, "OH;OP;"},
        {"scale points of 79 characters", "3,0,0,1,1", HARD_CLIP,
         padded("400,300,39600,24700", 79) + "\r", FAILED, 12, "OH;OP;"},
        // The line feed stays on the line and is skipped as a blank in the next reply.
        {"replies ending in CR LF", "1,1000,500,31000,20500", HARD_CLIP + "\n", SCALE_POINTS + "\n",
         DONE, 0, "OH;OP;SC1000,40200,500,24900;"},
        {"directive number beyond 32 bits", "3,0,0,99999999999999999999,5", "0,0,2147483647,10\r",
         SCALE_POINTS, DONE, 0, "OH;OP;SC0,2147483647,0,5;"},
        // A reply number that does not fit in 32 bits makes the reply unreadable.
        {"hard clip beyond 32 bits", "3,0,0,1,1", "0,0,99999999999999999999,5\r", SCALE_POINTS,
         FAILED, 11, "OH;"},
        {"hard clip one below 32 bits", "3,0,0,1,1", "-2147483649,0,40000,25000\r", SCALE_POINTS,
         FAILED, 11, "OH;"},
        {"scale points beyond 32 bits", "3,0,0,1,1", HARD_CLIP,
         "-99999999999999999999,0,99999999999999999999,5\r", FAILED, 12, "OH;OP;"},
        {"scale point one above 32 bits", "3,0,0,1,1", HARD_CLIP, "0,0,2147483648,5\r", FAILED, 12,
         "OH;OP;"},
        {"scale points at the 32-bit limits", "3,0,0,1,1", HARD_CLIP,
         "-2147483648,0,2147483647,5\r", DONE, 0, "OH;OP;SC0,1,0,1;"},
        // x2 - x1 in 32 bits: 0 - (-2147483648) wraps to a negative width.
        {"width beyond 32 bits", "3,-99999999999,0,0,5", HARD_CLIP, SCALE_POINTS, FAILED, 10, ""},
        {"sum beyond 32 bits", "1,2147483000,0,2147483000,0", HARD_CLIP, SCALE_POINTS, DONE, 0,
         "OH;OP;SC2147483000,-2147445096,0,24400;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        plotter_answers(c.hardClip, c.scalePoints);
        EXPECT_EQ(apply_plot_origin(session, c.text.c_str(), false),
                  (SendResult{c.result, c.code}));
        EXPECT_EQ(plotter(), c.sent);
    }
}

TEST_F(PlotOriginTest, PaperCheckAsksOnlyWhenTheDrawingDoesNotFit) {
    struct Case {
        const char* name;
        std::string hardClip;
        std::uint16_t key;  ///< 0: no question may be asked
        SendResult result;
        std::string sent;
    };
    const std::string placed = "OH;OP;SC1000,40200,500,24900;";
    const SendResult DONE{}, DECLINED{SendEnd::REJECTED, ORIGIN_DECLINED};
    const std::vector<Case> cases = {
        {"paper larger", HARD_CLIP, 0, DONE, placed},
        {"paper exactly as large", "1000,500,31000,20500\r", 0, DONE, placed},
        {"turned paper, y", "0,0,25000,40000\r", 'y', DONE, placed},
        {"turned paper, Y", "0,0,25000,40000\r", 'Y', DONE, placed},
        {"turned paper, N", "0,0,25000,40000\r", 'N', DECLINED, "OH;"},
        {"one unit too low, other key", "0,0,30000,19999\r", 'x', DECLINED, "OH;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        plotter_answers(c.hardClip, SCALE_POINTS);
        if (c.key != 0)
            push_key(c.key);
        EXPECT_EQ(apply_plot_origin(session, "1,1000,500,31000,20500", false), c.result);
        EXPECT_EQ(plotter(), c.sent);
        EXPECT_TRUE(memory_screen().keys.empty());
        bool asked = memory_row_text(13).find(message_text(MSG_PAPER)) != std::string::npos;
        EXPECT_EQ(asked, c.key != 0);
    }
}

TEST_F(PlotOriginTest, RejectedDirectiveIsHandedUpWithItsCode) {
    for (const RejectedDirective& c : rejected_directives()) {
        SCOPED_TRACE(c.name);
        fresh();
        session.settings.originDirective = 1;
        plotter_answers(c.hardClip, c.scalePoints);
        if (c.key != 0)
            push_key(c.key);
        std::int16_t state = FILTER_SCAN;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(filter("PU;" + directive(c.text) + "SP1;", &state),
                  (SendResult{SendEnd::REJECTED, c.code}));
        // Nothing is told and nothing after the directive is sent: the
        // driver ends the run.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(plotter(), "PU;" + c.sent);
    }
}

TEST_F(PlotOriginTest, ReadPlotterReply) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int16_t size;
        std::uint8_t terminator;
        SendEnd result;
        std::string reply;
        std::size_t left;
    };
    const std::vector<Case> cases = {
        {"ends at the terminator", "12,34\rX", 80, 13, SendEnd::DONE, "12,34", 1},
        {"78 characters and CR", std::string(78, '7') + "\r", 80, 13, SendEnd::DONE,
         std::string(78, '7'), 0},
        {"79 characters and CR", std::string(79, '7') + "\rX", 80, 13, SendEnd::INCOMPLETE, "", 1},
        {"full buffer even on the terminator", "\r", 1, 13, SendEnd::INCOMPLETE, "", 0},
        {"another terminator", "a\rb\n", 80, '\n', SendEnd::DONE, "a\rb", 0},
        {"terminator 255", "a\xff", 80, 0xFF, SendEnd::DONE, "a", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        fake_kit_reply(c.bytes);
        char buffer[80];
        EXPECT_EQ(read_plotter_reply(session, buffer, c.size, c.terminator).end, c.result);
        if (c.result == SendEnd::DONE) {
            EXPECT_EQ(std::string(buffer), c.reply);
        }
        EXPECT_EQ(fake_kit().replies.size(), c.left);
    }
}

TEST_F(PlotOriginTest, ReplyWaitEndsOnlyByTheReplyOrAnAbort) {
    fake_kit_reply_after_empty_receives(40, "1\r");
    char buffer[80];
    EXPECT_EQ(read_plotter_reply(session, buffer, 80, 13).end, SendEnd::DONE);
    EXPECT_STREQ(buffer, "1");

    fresh();
    fake_kit_press_after_polls(25, 'Q');
    EXPECT_EQ(read_plotter_reply(session, buffer, 80, 13).end, SendEnd::ABORTED);
    EXPECT_EQ(fake_kit().emptyReceives, 26);
    EXPECT_EQ(session.exchange.aborted, 1);
}

TEST_F(PlotOriginTest, AbortAtEachExchangeEndsTheDirective) {
    // The key comes once the plotter holds this many bytes, or while a reply is awaited.
    struct Case {
        const char* name;
        std::size_t afterBytes;
        std::string hardClip;
        std::string scalePoints;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"sending OH;", 1, HARD_CLIP, SCALE_POINTS, "O"},
        {"awaiting the hard clip", 3, "", SCALE_POINTS, "OH;"},
        {"sending OP;", 5, HARD_CLIP, SCALE_POINTS, "OH;OP"},
        {"awaiting the scale points", 6, HARD_CLIP, "", "OH;OP;"},
        {"sending SC", 8, HARD_CLIP, SCALE_POINTS, "OH;OP;SC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        plotter_answers(c.hardClip, c.scalePoints);
        fake_kit_press_after_bytes(c.afterBytes, 'Q');
        EXPECT_EQ(apply_plot_origin(session, "3,0,0,1,1", false), SendResult{SendEnd::ABORTED});
        EXPECT_EQ(plotter(), c.sent);
    }
}

TEST_F(PlotOriginTest, FramesAreCountedOnlyInTheFirstLongAxisPass) {
    struct Case {
        const char* name;
        std::int16_t model;
        const char* text;
        bool repeatPass;
        std::int16_t framesLeft;
    };
    const std::int16_t MODEL_7586B = 4, HPGL2 = 50, HPLJET3 = 51, BEFORE = 5;
    const std::vector<Case> cases = {
        {"two further frames", MODEL_7586B, "1,0,0,100000,20000", false, 2},
        {"exactly one frame long", MODEL_7586B, "1,0,0,47568,20000", false, 1},
        {"just short of one frame", MODEL_7586B, "1,1,0,47568,20000", false, 0},
        {"count held at 32767", MODEL_7586B, "1,0,0,2000000000,1", false, 32767},
        {"HPGL2 keeps the count", HPGL2, "1,0,0,100000,20000", false, BEFORE},
        {"HPLJET3 keeps the count", HPLJET3, "1,0,0,100000,20000", false, BEFORE},
        {"repeat pass keeps the count", MODEL_7586B, "1,0,0,100000,20000", true, BEFORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        PlotSettings& settings = session.settings;
        settings.longAxis = 1;
        settings.model = c.model;
        settings.framesLeft = BEFORE;
        // The paper is far too small, yet long-axis mode asks nothing.
        plotter_answers("0,0,10,10\r", SCALE_POINTS);
        EXPECT_EQ(apply_plot_origin(session, c.text, c.repeatPass).end, SendEnd::DONE);
        EXPECT_EQ(settings.framesLeft, c.framesLeft);
        EXPECT_EQ(plotter().substr(0, 6), "OH;OP;");
    }
}

TEST_F(PlotOriginTest, FramesAreNotCountedOutsideLongAxisMode) {
    session.settings.model = 4;
    session.settings.framesLeft = 3;
    plotter_answers(HARD_CLIP, SCALE_POINTS);
    EXPECT_EQ(apply_plot_origin(session, "1,0,0,30000,20000", false).end, SendEnd::DONE);
    EXPECT_EQ(session.settings.framesLeft, 3);
}

TEST_F(PlotOriginTest, HpGl2Models) {
    for (std::int16_t model : {-2, -1, 0, 4, 49, 50, 51, 52}) {
        SCOPED_TRACE(model);
        session.settings.model = model;
        EXPECT_EQ(is_hpgl2_model(session.settings), model == 50 || model == 51 ? 1 : 0);
    }
}

}  // namespace
}  // namespace penspool
