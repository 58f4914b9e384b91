#include "hpgl_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool::vplotter {
namespace {

// Each ended instruction as its two letters, with "+" when the byte that
// ended it belongs to what follows.
std::vector<std::string> ended_instructions(const std::string& input) {
    HpglParser parser;
    std::vector<std::string> ended;
    for (char c : input) {
        HpglEvent event = feed_hpgl(parser, static_cast<std::uint8_t>(c));
        if (event.ended == 0)
            continue;
        std::string name{static_cast<char>(event.ended >> 8),
                         static_cast<char>(event.ended & 0xFF)};
        ended.push_back(event.byteStartsNext ? name + "+" : name);
    }
    return ended;
}

TEST(HpglParserTest, FindsWhereEachInstructionEnds) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> ended;
    };
    const std::vector<Case> cases = {
        {"terminated by semicolons", "IN;SP1;PU0,0;OH;", {"IN", "SP", "PU", "OH"}},
        {"lower case", "in;oh;op;", {"IN", "OH", "OP"}},
        {"next mnemonic ends the one before", "INSP1PA10,10;OH;", {"IN+", "SP+", "PA", "OH"}},
        {"query followed by query", "OHOP;", {"OH+", "OP"}},
        {"query ended by a line end", "OH\rOI\n", {"OH", "OI"}},
        {"line end inside parameters", "PD10,\n20;", {"PD"}},
        {"unterminated query", "OH", {}},
        {"stray letters", "O;H;", {}},
        {"label hides instructions", "LBOH;OP;\x03OI;", {"LB", "OI"}},
        {"label terminator changed", "DT*;LBOH;\x03*OP;", {"DT", "LB", "OP"}},
        {"label terminator reset", "DT*;DT;LBOH;*\x03OI;", {"DT", "DT", "LB", "OI"}},
        {"symbol mode takes a letter", "SMO;OH;", {"SM", "OH"}},
        {"encoded polyline data is not mnemonics", "PE<=OHOP;OI;", {"PE", "OI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ended_instructions(c.input), c.ended);
    }
}

// Where each instruction's second letter is, for cutting the stream just
// before an instruction.
TEST(HpglParserTest, TellsWhereEachInstructionBegins) {
    const std::string input = "IN;LBPD;\x03PDPE<=PD;SMI;in";
    HpglParser parser;
    std::vector<std::string> begun;
    for (std::size_t i = 0; i < input.size(); ++i) {
        HpglEvent event = feed_hpgl(parser, static_cast<std::uint8_t>(input[i]));
        if (event.begun != 0)
            begun.push_back(std::string{static_cast<char>(event.begun >> 8),
                                        static_cast<char>(event.begun & 0xFF)} +
                            "@" + std::to_string(i));
    }
    EXPECT_EQ(begun,
              (std::vector<std::string>{"IN@1", "LB@4", "PD@10", "PE@12", "SM@19", "IN@23"}));
}

TEST(HpglParserTest, QueryCanArriveOneByteAtATimeAcrossAnyData) {
    std::string data;
    for (int i = 0; i < 100; ++i) data += "PD" + std::to_string(i) + "," + std::to_string(i) + ";";
    std::vector<std::string> ended = ended_instructions(data + "OH;" + data + "OP;");
    ASSERT_EQ(ended.size(), 202u);
    EXPECT_EQ(ended[100], "OH");
    EXPECT_EQ(ended[201], "OP");
}

}  // namespace
}  // namespace penspool::vplotter
