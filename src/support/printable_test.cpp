/*
 * Runs printable over a table of inputs and compares each result with the exact text expected,
 * both for text that must pass unchanged and for text that must not.
 */
#include "support/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace penspool {
namespace {

TEST(Printable, ControlCharactersAndBrokenUtf8BecomeQuestionMarks) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // C2 A0 sits just above the C1 range and stays. The nul case gives its length, as the literal
    // alone would stop at the nul.
    const Case cases[] = {
        {"plotter.plt", "plotter.plt"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\x8a", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\x8a"},
        {"\x1b]0;owned\x07", "?]0;owned?"},
        {"a\tb\r\n\x7f", "a?b???"},
        {"C1 \xc2\x9b and \xc2\xa0", "C1 ? and \xc2\xa0"},
        {"\xff\xfe", "??"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"cut \xe2\x82", "cut ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {std::string("nul\0byte", 8), "nul?byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(printable(c.text), c.shown);
    }
}

}  // namespace
}  // namespace penspool
