/*
 * Tables of answers, checked for the honest text and for the faults. The cases start from default
 * Options, let a small function change them, and compare the complete answer with its carriage
 * return. Pairs of cases with the same fault but different queries or instructions show that the
 * fault targets are respected.
 */
#include "replies.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace penspool::vplotter {
namespace {

TEST(RepliesTest, AnswersFollowTheOptionsAndTheirFaults) {
    struct Case {
        const char* name;
        std::function<void(Options&)> set;
        Mnemonic instruction;
        std::string expected;
    };
    // Padded with zeros in front to 79 characters, then the carriage return.
    const std::string longOh = std::string(79 - 14, '0') + "0,0,10365,7962\r";
    // The cases that name no targets rely on the default ones, which let the faults reach OH and
    // OP. The cut to 3 characters leaves "250" of the scaling points and still ends with a
    // carriage return.
    const std::vector<Case> cases = {
        {"hard clip", [](Options&) {}, MNEMONIC_OH, "0,0,10365,7962\r"},
        {"scaling points", [](Options&) {}, MNEMONIC_OP, "250,279,10250,7479\r"},
        {"identification", [](Options&) {}, MNEMONIC_OI, "7475A\r"},
        {"set hard clip",
         [](Options& o) {
             o.hardClip = {-10, 0, 40000, 25000};
         },
         MNEMONIC_OH, "-10,0,40000,25000\r"},
        {"set model", [](Options& o) { o.model = "7586B"; }, MNEMONIC_OI, "7586B\r"},
        {"not an output instruction", [](Options&) {}, mnemonic('P', 'D'), ""},
        {"no reply", [](Options& o) { o.noReply = true; }, MNEMONIC_OP, ""},
        {"garbage", [](Options& o) { o.garbageReply = true; }, MNEMONIC_OH, "?garbage!\r"},
        {"long reply padded", [](Options& o) { o.longReply = 79; }, MNEMONIC_OH, longOh},
        {"long reply cut", [](Options& o) { o.longReply = 3; }, MNEMONIC_OP, "250\r"},
        {"faults for OP only spare OH",
         [](Options& o) {
             // The same settings as in the next case, asked with OH here and OP there: only the
             // second answer turns to garbage.
             o.garbageReply = true;
             o.faultTargets = FAULT_OP;
         },
         MNEMONIC_OH, "0,0,10365,7962\r"},
        {"faults for OP only hit OP",
         [](Options& o) {
             o.garbageReply = true;
             o.faultTargets = FAULT_OP;
         },
         MNEMONIC_OP, "?garbage!\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so that no fault carries over to the next one.
        Options o;
        c.set(o);
        EXPECT_EQ(reply_text(c.instruction, o), c.expected);
    }
}

TEST(RepliesTest, QueryAnswersAreDecimalAndTakeTheFaultsAimedAtThem) {
    struct Case {
        const char* name;
        std::function<void(Options&)> set;
        char query;
        std::int64_t value;
        std::string expected;
    };
    // Zero is a real answer, "0" and a carriage return, unlike the empty string of a silent
    // plotter. The padded 8 shows that the length fault works on queries as it does on
    // instructions.
    const std::vector<Case> cases = {
        {"free bytes", [](Options&) {}, 'B', 1024, "1024\r"},
        {"no error", [](Options&) {}, 'E', 0, "0\r"},
        {"silent", [](Options& o) { o.noReply = true; }, 'B', 10, ""},
        {"silent to the queries alone spares OH",
         [](Options& o) {
             // Silence aimed at OH alone must leave the .L answer whole.
             o.noReply = true;
             o.faultTargets = FAULT_OH;
         },
         'L', 1024, "1024\r"},
        {"garbage for .E",
         [](Options& o) {
             o.garbageReply = true;
             o.faultTargets = FAULT_ESC_E;
         },
         'E', 16, "?garbage!\r"},
        {"faults for .E spare .O",
         [](Options& o) {
             o.garbageReply = true;
             o.faultTargets = FAULT_ESC_E;
         },
         'O', 8, "8\r"},
        {"long answer", [](Options& o) { o.longReply = 6; }, 'O', 8, "000008\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        c.set(o);
        EXPECT_EQ(query_reply_text(c.query, c.value, o), c.expected);
    }
}

TEST(RepliesTest, AcknowledgementIsTwoBytesUnlessNoReply) {
    Options o;
    // The expected text is ACK and a carriage return, without a terminating zero.
    EXPECT_EQ(acknowledgement_text(o), std::string("\x06\r"));
    o.noReply = true;
    EXPECT_EQ(acknowledgement_text(o), "");
}

}  // namespace
}  // namespace penspool::vplotter
