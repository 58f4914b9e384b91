#include "core/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        ASSERT_FALSE(dir.path.empty());
    }
    void TearDown() override { reset_program_state(); }
    std::string write_file(const std::string& name, const std::string& contents) {
        std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    ScopedTempDir dir{"messages"};
};

TEST_F(MessagesTest, BuiltInTextsStandInEverySlot) {
    EXPECT_STREQ(message_text(MSG_HANDSHAKE_CTS_RTS), "Direct Control (CTS/RTS)");
    EXPECT_STREQ(message_text(MSG_PAUSED), "     - Paused, Press a Key -    ");
    EXPECT_STREQ(message_text(MSG_BANNER), "Draftsweaver  PENSPOOL  Version 5.0.0");
    EXPECT_STREQ(message_text(MSG_PROMPT), "Enter plotfile name : ");
    EXPECT_STREQ(message_text(MSG_LINE_LOST), "COM%d: the line to the plotter was lost\n");
    EXPECT_STREQ(message_text(MSG_HANDSHAKE_BUFFER_QUERY), "Buffer query");
    EXPECT_STREQ(message_text(MSG_PLOTTER_ERROR), "\nThe plotter reports error %d: %s");
    EXPECT_STREQ(message_text(MSG_WAITING_FOR_DSR), "waiting for DSR");
    EXPECT_STREQ(message_text(0), "");
    EXPECT_STREQ(message_text(MESSAGE_COUNT + 1), "");
}

TEST_F(MessagesTest, ResourceFileReplacesSlotsLineByLine) {
    struct Case {
        const char* name;
        std::string contents;
        int slot;
        std::string expected;
    };
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += "line" + std::to_string(i) + "\n";
    std::string longLine(100, 'x');
    const Case cases[] = {
        {"three lines replace slots 1-3", "a\nb\nc\n", 3, "c"},
        {"three lines leave slot 4", "a\nb\nc\n", 4, "     - Paused, Press a Key -    "},
        {"forty lines fill every slot", forty, MESSAGE_COUNT, "line39"},
        {"a file of 35 lines keeps the pen prompt", std::string(35, '\n'), 36,
         "Put pen %d in stall %d, then press a key"},
        {"a file of 35 lines keeps the resume question", std::string(35, '\n'), 39,
         "Start where the plotter surely drew (some strokes twice)? [Y/N] : "},
        {"a file of 23 lines keeps the lost line's text", std::string(23, '\n'), 24,
         "COM%d: the line to the plotter was lost\n"},
        {"a file of 24 lines keeps the buffer query's name", std::string(24, '\n'), 25,
         "Buffer query"},
        {"backslash-n is a newline", std::string(18, '\n') + "\\nInvalid plot file format\n", 19,
         "\nInvalid plot file format"},
        {"crlf is a line end", "one\r\ntwo\r\n", 2, "two"},
        {"last line without line feed", "one\ntwo", 2, "two"},
        {"empty line empties its slot", std::string(22, '\n') + "\n", 23, ""},
        {"long line cut at 79", longLine + "\n", 1, std::string(79, 'x')},
        {"long line rest is the next slot", longLine + "\n", 2, std::string(21, 'x')},
        {"lone backslash stays", "a\\b\n", 1, "a\\b"},
        {"byte-order mark is no part of line 1", "\xEF\xBB\xBFone\ntwo\n", 1, "one"},
        {"the start of a mark alone stays", "\xEF\xBBx\n", 1, "\xEF\xBBx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_messages();
        load_messages_from(write_file("plotutil.rsc", c.contents).c_str());
        EXPECT_EQ(message_text(c.slot), c.expected);
    }
}

TEST_F(MessagesTest, MissingFileKeepsBuiltInTexts) {
    load_messages_from(dir.file("absent.rsc").c_str());
    EXPECT_STREQ(message_text(MSG_HELP), "- Press Q to abort, P to pause -");
}

TEST_F(MessagesTest, FileNameMatchesWithoutRegardToCase) {
    write_file("PLOTUTIL.RSC", "Plot what? \n");
    load_messages_from(dir.file("plotutil.rsc").c_str());
    EXPECT_STREQ(message_text(1), "Plot what? ");
}

TEST(FormatMessage, RendersOnlyMatchingPlaceholders) {
    struct Case {
        const char* text;
        std::initializer_list<MessageArg> args;
        const char* expected;
    };
    const Case cases[] = {
        {"COM%d: does not exist", {2}, "COM2: does not exist"},
        {"\nCommunication error %d, %d", {1, 5}, "\nCommunication error 1, 5"},
        {"[%s]", {"C:/x.plt"}, "[C:/x.plt]"},
        {"%d%%", {57}, "57%"},
        {"%s where a number goes", {42}, "%s where a number goes"},
        {"%d where a text goes", {"abc"}, "%d where a text goes"},
        {"%n%s%s%s", {"a"}, "%na%s%s"},
        {"%d %d %d", {1}, "1 %d %d"},
        {"%x %5d %", {1}, "%x %5d %"},
        {"no placeholders", {1, "x"}, "no placeholders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_message(c.text, c.args), c.expected);
    }
}

TEST(FormatMessage, SlotWithReplacedPlaceholdersRendersSafely) {
    reset_messages();
    EXPECT_EQ(render_message(MSG_PORT_LINE, {2, 9600, "NONE", 8, 1}),
              "Port=COM2:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1");
}

}  // namespace
}  // namespace penspool
