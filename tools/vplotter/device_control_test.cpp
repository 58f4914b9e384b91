#include "device_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool::vplotter {
namespace {

struct Reading {
    std::string data;          ///< the plot data handed on
    std::string instructions;  ///< the letters carried out, in order
    std::vector<int> errors;
    bool escapeHeld = false;
};

Reading read_all(const std::string& input) {
    DeviceControlParser parser;
    Reading r;
    for (char c : input) {
        ControlStep step = feed_device_control(parser, static_cast<std::uint8_t>(c));
        r.data.append(reinterpret_cast<const char*>(step.data),
                      static_cast<std::size_t>(step.dataCount));
        if (step.instruction != 0)
            r.instructions += step.instruction;
        if (step.error != IO_ERROR_NONE)
            r.errors.push_back(step.error);
    }
    r.escapeHeld = holds_escape(parser);
    return r;
}

TEST(DeviceControlTest, TakesInstructionsOutOfThePlotData) {
    struct Case {
        const char* name;
        std::string input;
        std::string data;
        std::string instructions;
        std::vector<int> errors;
    };
    const std::vector<Case> cases = {
        {"plain plot data", "IN;PD10,10;", "IN;PD10,10;", "", {}},
        {"queries between instructions", "PU;\x1B.BPD;\x1B.E\x1B.O\x1B.L", "PU;PD;", "BEOL", {}},
        {"query inside an instruction and a label",
         "PD1\x1B.B0;LBA\x1B.Ob\x03",
         "PD10;LBAb\x03",
         "BO",
         {}},
        {"abort and plotter on and off", "\x1B.(\x1B.Y\x1B.K\x1B.)\x1B.Z", "", "(YK)Z", {}},
        {"parameters up to a colon", "\x1B.I81;;17:\x1B.N;19:\x1B.@1024;0:\x1B.M:", "", "IN@M", {}},
        {"colon after an instruction without parameters is data", "\x1B.B:", ":", "B", {}},
        {"ESC without a dot is data",
         "\x1B\x03\x1B"
         "E",
         "\x1B\x03\x1B"
         "E",
         "",
         {}},
        {"ESC after ESC", "\x1B\x1B.B", "\x1B", "B", {}},
        {"unknown letter", "\x1B.bPU;", "bPU;", "", {11}},
        {"unknown byte after the dot starts again", "\x1B.\x1B.B", "", "B", {11}},
        {"invalid byte in parameters is read afresh",
         "\x1B.M5xPU;\x1B.I1 2:",
         "xPU; 2:",
         "",
         {12, 12}},
        {"escape inside parameters starts the next", "\x1B.I80;\x1B.B", "", "B", {12}},
        {"largest parameter", "\x1B.@32767:", "", "@", {}},
        {"parameter out of range", "\x1B.@32768:\x1B.M99999999999999999999:", "", "", {13, 13}},
        {"too many parameters", "\x1B.@1;2;3:\x1B.@;;:", "", "", {14, 14}},
        {"as many as allowed", "\x1B.@1;2:\x1B.M;;;;;:\x1B.N;;;;;;;;;;:", "", "@MN", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r = read_all(c.input);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.instructions, c.instructions);
        EXPECT_EQ(r.errors, c.errors);
    }
}

TEST(DeviceControlTest, HoldsAnEscapeUntilTheNextByte) {
    EXPECT_TRUE(read_all("PU;\x1B").escapeHeld);
    EXPECT_EQ(read_all("PU;\x1B").data, "PU;");
    EXPECT_FALSE(read_all("PU;\x1B.").escapeHeld);
    EXPECT_FALSE(read_all("\x1B\x1B").data.empty());
}

}  // namespace
}  // namespace penspool::vplotter
