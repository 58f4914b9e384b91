#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace penspool::vplotter {
namespace {

ParseOutcome parse(std::vector<const char*> words, Options& options) {
    words.insert(words.begin(), "vplotter");
    return parse_options(static_cast<int>(words.size()), words.data(), options);
}

TEST(OptionsTest, DefaultsAreThoseOfAnHpLikePlotter) {
    Options o;
    ASSERT_TRUE(parse({}, o).ok);
    EXPECT_EQ(o.handshake, Handshake::XON_XOFF);
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.bufferBytes, 1024);
    EXPECT_EQ(o.plotRate, 0);
    EXPECT_EQ(o.xoffAt, 80);
    EXPECT_EQ(o.xonAt, 128);
    EXPECT_EQ(o.hardClip.c, 10365);
    EXPECT_EQ(o.p1p2.a, 250);
    EXPECT_EQ(o.model, "7475A");
    EXPECT_EQ(o.holdXoffAfter, -1);
    EXPECT_EQ(o.hangupAfter, -1);
    EXPECT_FALSE(o.lines[LINE_CTS].lowAtStart);
}

TEST(OptionsTest, EachOptionSetsItsField) {
    struct Case {
        std::vector<const char*> words;
        std::function<bool(const Options&)> holds;
    };
    const std::vector<Case> cases = {
        {{"--buffer=2048"}, [](const Options& o) { return o.bufferBytes == 2048; }},
        {{"--plot-rate", "300"}, [](const Options& o) { return o.plotRate == 300; }},
        {{"--draw-speed", "38.1,50,2,40,1500"},
         [](const Options& o) {
             const DrawSpeed& d = o.drawSpeed;
             return d.on && d.downCmS == 38.1 && d.upCmS == 50 && d.accelerationG == 2 &&
                    d.liftS == 0.04 && d.penChangeS == 1.5;
         }},
        {{"--draw-speed=10,20,0"},
         [](const Options& o) { return o.drawSpeed.on && o.drawSpeed.liftS == 0; }},
        {{"--baud", "0"}, [](const Options& o) { return o.baud == 0; }},
        {{"--handshake", "acknak"},
         [](const Options& o) { return o.handshake == Handshake::ACK_NAK; }},
        {{"--handshake=none"}, [](const Options& o) { return o.handshake == Handshake::NONE; }},
        {{"--hard-clip", "-5,0,40000,25000"},
         [](const Options& o) { return o.hardClip.a == -5 && o.hardClip.d == 25000; }},
        {{"--p1p2=400,300,39600,24700"},
         [](const Options& o) { return o.p1p2.b == 300 && o.p1p2.c == 39600; }},
        {{"--block-open", "0x1B", "--block-close", "4"},
         [](const Options& o) { return o.blockOpen == 0x1B && o.blockClose == 4; }},
        {{"--hold-xoff"},
         [](const Options& o) { return o.holdXoffAfter == 1 && o.holdXoffFor == -1; }},
        {{"--hold-xoff-for", "0.5"},
         [](const Options& o) { return o.holdXoffAfter == 1 && o.holdXoffFor == 500000000; }},
        {{"--hold-xoff-after", "100", "--hold-xoff-for", "10"},
         [](const Options& o) { return o.holdXoffAfter == 100 && o.holdXoffFor == 10000000000; }},
        {{"--reply-delay", "250"}, [](const Options& o) { return o.replyDelay == 250000000; }},
        {{"--long-reply", "79"}, [](const Options& o) { return o.longReply == 79; }},
        {{"--faults-for", "OP,OI"},
         [](const Options& o) { return o.faultTargets == (FAULT_OP | FAULT_OI); }},
        {{"--faults-for", ".B,.e,oh"},
         [](const Options& o) { return o.faultTargets == (FAULT_ESC_B | FAULT_ESC_E | FAULT_OH); }},
        {{"--inject-error", "15"},
         [](const Options& o) { return o.injectedError == 15 && o.injectErrorAfter == 1; }},
        {{"--inject-error", "16", "--inject-error-after", "900"},
         [](const Options& o) { return o.injectedError == 16 && o.injectErrorAfter == 900; }},
        {{"--inject-status", "48", "--size-when-empty", "--drop-xoff"},
         [](const Options& o) { return o.injectedStatus == 48 && o.sizeWhenEmpty && o.dropXoff; }},
        {{"--modem-lines", "m", "--dsr-low", "--cts-low-after", "3", "--cts-high-after-ms", "20"},
         [](const Options& o) {
             return o.lines[LINE_DSR].lowAtStart && !o.lines[LINE_CTS].lowAtStart &&
                    o.lines[LINE_CTS].lowAfterBytes == 3 && o.lines[LINE_CTS].highAfter == 20000000;
         }},
        {{"--once", "--background", "--link", "/tmp/x"},
         [](const Options& o) { return o.once && o.background && o.link == "/tmp/x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        Options o;
        ParseOutcome outcome = parse(c.words, o);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_TRUE(c.holds(o));
    }
}

TEST(OptionsTest, BadOptionsAreRefusedWithTheReason) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"--speed", "9600"}, "unknown option --speed"},
        {{"drawing.plt"}, "unexpected argument \"drawing.plt\""},
        {{"--buffer"}, "--buffer expects a value"},
        {{"--draw-speed", "10,20"}, "--draw-speed expects DOWN,UP,G[,LIFT_MS[,CHANGE_MS]]"},
        {{"--draw-speed", "0,20,1"}, "--draw-speed expects DOWN,UP,G"},
        {{"--draw-speed", "10,20,1,x"}, "--draw-speed expects DOWN,UP,G"},
        {{"--draw-speed", "10,20,1", "--plot-rate", "300"},
         "--draw-speed and --plot-rate each set how the buffer drains: give one"},
        {{"--buffer", "12x"}, "--buffer expects a whole number from 1 to 67108864, not \"12x\""},
        {{"--buffer", "0"}, "--buffer expects a whole number from 1 to 67108864, not \"0\""},
        {{"--plot-rate", "-1"}, "--plot-rate expects a whole number from 0"},
        {{"--hard-clip", "1,2,3"}, "--hard-clip expects four whole numbers"},
        {{"--hard-clip", "1,2,3,4,5"}, "--hard-clip expects four whole numbers"},
        {{"--p1p2", "1,,3,4"}, "--p1p2 expects four whole numbers"},
        {{"--handshake", "rts"}, "--handshake expects xonxoff, none or acknak"},
        {{"--block-open", "256"}, "--block-open expects a byte value"},
        {{"--hold-xoff-for", "soon"}, "--hold-xoff-for expects a number of seconds"},
        {{"--faults-for", "OH,SC"}, "--faults-for expects a list of OH, OP, OI, .B, .L, .E and .O"},
        {{"--faults-for", ".b,"}, "--faults-for expects a list of"},
        {{"--inject-error", "0"}, "--inject-error expects a whole number from 1 to 255"},
        {{"--inject-error-after", "5"}, "--inject-error-after needs --inject-error CODE"},
        {{"--hangup-after", "0"}, "--hangup-after expects a whole number from 1"},
        {{"--once=yes"}, "--once takes no value"},
        {{"--xoff-at", "128", "--xon-at", "128"}, "--xon-at must be above --xoff-at"},
        {{"--xon-at", "2000"}, "--xon-at cannot exceed --buffer"},
        {{"--cts-low"}, "the modem-line options need --modem-lines FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        Options o;
        ParseOutcome outcome = parse(c.words, o);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << outcome.error;
    }
}

TEST(OptionsTest, HelpIsAskedForAnywhere) {
    Options o;
    ParseOutcome outcome = parse({"--once", "--help", "--bogus"}, o);
    EXPECT_TRUE(outcome.help);
    EXPECT_NE(std::string(usage_text()).find("--hold-xoff-for SECONDS"), std::string::npos);
}

}  // namespace
}  // namespace penspool::vplotter
