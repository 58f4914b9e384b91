#include "transmit/filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "testing/transmit_fixture.h"
#include "transmit/exchange.h"

namespace penspool {
namespace {

const std::string ESC = "\x1b";
const std::string MARKER = ORIGIN_MARKER;
const std::string HARD_CLIP = "0,0,40000,25000\r";
const std::string SCALE_POINTS = "400,300,39600,24700\r";

class FilterTest : public TransmitTest {
  protected:
    void fresh() override {
        TransmitTest::fresh();
        state = FILTER_SCAN;
        session.settings.originDirective = 1;
        session.settings.syncChar = 0x02;
        session.settings.eomChar = 0x03;
    }
    std::int16_t state = FILTER_SCAN;
};

TEST_F(FilterTest, DirectiveIsReplacedByTheExchange) {
    plotter_answers(HARD_CLIP, SCALE_POINTS);
    EXPECT_EQ(filter(MARKER + " 3,0,0,30000,20000;SP1;", &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "OH;OP;SC0,30000,0,20000;SP1;");
    EXPECT_STREQ(session.filter.originText.c_str(), " 3,0,0,30000,20000");
    EXPECT_EQ(state, FILTER_SCAN);
    EXPECT_EQ(session.filter.matchIndex, 0);
}

TEST_F(FilterTest, DirectiveAcrossCallsIsMatchedAsOne) {
    const std::string bytes = "PU;" + MARKER + "3,0,0,30000,20000;SP1;";
    // Cut after ESC, after "<PLOT", after the marker, inside the text, before ";".
    for (std::size_t cut : {4u, 9u, 16u, 20u, 33u}) {
        SCOPED_TRACE(cut);
        fresh();
        plotter_answers(HARD_CLIP, SCALE_POINTS);
        EXPECT_EQ(filter(bytes.substr(0, cut), &state).end, SendEnd::DONE);
        EXPECT_EQ(filter(bytes.substr(cut), &state).end, SendEnd::DONE);
        EXPECT_EQ(plotter(), "PU;OH;OP;SC0,30000,0,20000;SP1;");
    }
}

TEST_F(FilterTest, BytesThatOnlyLookLikeTheMarkerReachThePlotter) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"false start", ESC + "<PLOT ORX;", ESC + "<PLOT ORX;"},
        {"escape sequence", ESC + ".(PA;", ESC + ".(PA;"},
        // The lone ESC is held; the directive's ESC breaks the match and both
        // go out; the rest of the directive is ordinary data.
        {"two ESC in a row", ESC + MARKER + "1,0,0,5,5;", ESC + ESC + "<PLOT ORIGIN1,0,0,5,5;"},
        {"marker at the end", "SP1;" + MARKER.substr(0, 5), "SP1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        EXPECT_EQ(filter(c.bytes, &state).end, SendEnd::DONE);
        EXPECT_EQ(plotter(), c.expected);
        EXPECT_EQ(fake_kit_call_count("kit_receive_byte"), 0);
    }
}

TEST_F(FilterTest, FalseStartLeavesScanningAndTheNextDirectiveWorks) {
    plotter_answers(HARD_CLIP, SCALE_POINTS);
    EXPECT_EQ(filter(ESC + "<PLOT ORX" + MARKER + "3,0,0,1,1;", &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), ESC + "<PLOT ORXOH;OP;SC0,1,0,1;");
}

TEST_F(FilterTest, WithoutTheDirectiveFlagEveryByteGoesOut) {
    session.settings.originDirective = 0;
    const std::string bytes = "IN;" + directive("1,0,0,5,5") + "SP1;";
    EXPECT_EQ(filter(bytes, &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), bytes);
}

TEST_F(FilterTest, ParameterTextOfEightyFitsAndEightyOneOverflows) {
    // Eighty characters: a valid text padded with blanks.
    std::string eighty = "3,0,0,1,1";
    eighty.append(80 - eighty.size(), ' ');
    plotter_answers(HARD_CLIP, SCALE_POINTS);
    EXPECT_EQ(filter(MARKER + eighty + ";", &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "OH;OP;SC0,1,0,1;");

    fresh();
    EXPECT_EQ(filter(MARKER + eighty + "X;SP1;", &state),
              (SendResult{SendEnd::INCOMPLETE, SHORTFALL_UNSAID}));
    EXPECT_EQ(plotter(), "");
    EXPECT_EQ(state, FILTER_COLLECT);
    EXPECT_EQ(session.filter.originText.size(), 80u);
}

TEST_F(FilterTest, AckNakBlocksAndPrompts) {
    session.settings.ackNak = 1;
    fake_kit_reply("ABC");
    const std::string bytes =
        "\x02"
        "A>" +
        ESC + "\x03>";
    EXPECT_EQ(filter(bytes, &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), bytes);
    // Only the ">" outside the block reads its two bytes; the ESC inside the
    // block started no match.
    EXPECT_EQ(fake_kit().replies.size(), 1u);
    EXPECT_EQ(state, FILTER_SCAN);
}

TEST_F(FilterTest, AckNakPromptWaitsForBothBytes) {
    session.settings.ackNak = 1;
    fake_kit_reply_after_empty_receives(3, "\x06\r");
    EXPECT_EQ(filter(">PA;", &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), ">PA;");
    EXPECT_TRUE(fake_kit().replies.empty());
}

// With frames left, ESC ".)" (the drawing's end) ends the pass, wherever the
// calls cut it; every other escape sequence goes out as it does without.
TEST_F(FilterTest, FramesLeftEndThePassAtTheDrawingsEndOnly) {
    struct Case {
        const char* name;
        std::int16_t framesLeft;
        std::vector<std::string> calls;
        std::vector<SendEnd> results;
        std::string sent;
    };
    const SendEnd DONE = SendEnd::DONE, ENDED = SendEnd::PASS_ENDED;
    const std::string setUp = ESC + ".I81;;17:" + ESC + ".N;19:";
    const std::vector<Case> cases = {
        {"drawing's end in a call", 1, {"PU;" + ESC + ".)PD;"}, {ENDED}, "PU;"},
        {"drawing's end last in a call", 1, {"PU;" + ESC + ".)"}, {ENDED}, "PU;"},
        {"cut after ESC", 1, {"PU;" + ESC, ".)PD;"}, {DONE, ENDED}, "PU;"},
        {"cut after ESC .", 1, {"PU;" + ESC + ".", ")PD;"}, {DONE, ENDED}, "PU;"},
        {"drawing's start", 1, {ESC + ".(SP1;", "PA0,0;"}, {DONE, DONE}, ESC + ".(SP1;PA0,0;"},
        {"device-control set-ups", 1, {setUp + "PA;", "PD;"}, {DONE, DONE}, setUp + "PA;PD;"},
        {"ESC . cut from its letter",
         1,
         {"PU;" + ESC + ".", "(PA;"},
         {DONE, DONE},
         "PU;" + ESC + ".(PA;"},
        {"other escape", 1, {ESC + "E" + ESC + ".)"}, {ENDED}, ESC + "E"},
        {"no frames left", 0, {"PU;" + ESC + ".", ")PD;"}, {DONE, DONE}, "PU;" + ESC + ".)PD;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        session.settings.framesLeft = c.framesLeft;
        std::vector<SendEnd> results;
        for (const std::string& call : c.calls) results.push_back(filter(call, &state).end);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(plotter(), c.sent);
        EXPECT_EQ(state, FILTER_SCAN);
        EXPECT_EQ(session.filter.matchIndex, 0);
    }
}

TEST_F(FilterTest, RawStateExaminesNothing) {
    state = FILTER_RAW;
    session.filter.matchIndex = 7;
    const std::string bytes = directive("1,0,0,5,5") + "\x02>";
    session.settings.ackNak = 1;
    EXPECT_EQ(filter(bytes, &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), bytes);
    EXPECT_EQ(state, FILTER_RAW);
    EXPECT_EQ(session.filter.matchIndex, 7);
    EXPECT_EQ(fake_kit_call_count("kit_receive_byte"), 0);
}

// Plain bytes go to the kit in runs that stop at every byte the filter acts
// on; whatever the kit takes at a time, and with pacing (one byte at a
// time), the plotter receives the same bytes.
TEST_F(FilterTest, RunsAndSingleBytesGiveThePlotterTheSameBytes) {
    // The directive inside the block is block data, not a directive.
    const std::string acknowledged = "PU0,0;\x02" + directive("1,0,0,5,5") +
                                     "\x03"
                                     "CD>EF;";
    const std::string withDirective = "IN;SP1;" + directive("3,0,0,1,1") + "PA10,10;";
    struct Way {
        const char* name;
        int runLimit;
        std::int16_t delay;
    };
    const std::vector<Way> ways = {{"runs taken whole", 0, 0},
                                   {"runs taken 3 at a time", 3, 0},
                                   {"runs taken 1 at a time", 1, 0},
                                   {"paced, no runs", 0, 1}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        fresh();
        fake_kit().runLimit = way.runLimit;
        session.settings.delay = way.delay;
        session.settings.ackNak = 1;
        fake_kit_reply_after(">", "\x06\r");
        EXPECT_EQ(filter(acknowledged, &state).end, SendEnd::DONE);
        EXPECT_EQ(plotter(), acknowledged);
        EXPECT_TRUE(fake_kit().replies.empty());  // the ">" had its answer read
        EXPECT_EQ(state, FILTER_SCAN);

        session.settings.ackNak = 0;
        plotter_answers(HARD_CLIP, SCALE_POINTS);
        EXPECT_EQ(filter(withDirective, &state).end, SendEnd::DONE);
        EXPECT_EQ(plotter(), acknowledged + "IN;SP1;OH;OP;SC0,1,0,1;PA10,10;");
        EXPECT_EQ(fake_kit_call_count("kit_send_bytes") > 0, way.delay == 0);
    }
}

TEST_F(FilterTest, NothingToFilter) {
    EXPECT_EQ(filter_bytes(session, nullptr, 0, &state).end, SendEnd::DONE);
    EXPECT_EQ(filter_bytes(session, reinterpret_cast<const std::uint8_t*>("X"), -1, &state).end,
              SendEnd::DONE);
    EXPECT_EQ(plotter(), "");
}

TEST_F(FilterTest, AbortStopsTheCallAtOnce) {
    fake_kit_press_after_bytes(2, 'Q');
    EXPECT_EQ(filter("PU;PD;", &state).end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), "PU");
    EXPECT_EQ(session.exchange.aborted, 1);
}

TEST_F(FilterTest, AbortDuringTheDirectiveExchange) {
    fake_kit_reply_after("OH;", HARD_CLIP);
    fake_kit_press_after_polls(10, 'q');
    EXPECT_EQ(filter(directive("1,0,0,5,5") + "SP1;", &state).end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), "OH;OP;");
}

TEST_F(FilterTest, NulByteCountsAsCollectedAndEndsTheText) {
    EXPECT_EQ(filter(MARKER + std::string("3,0\0,9", 6), &state).end, SendEnd::DONE);
    EXPECT_STREQ(session.filter.originText.c_str(), "3,0");
    EXPECT_EQ(session.filter.matchIndex, 6);
    EXPECT_EQ(plotter(), "");
}

}  // namespace
}  // namespace penspool
