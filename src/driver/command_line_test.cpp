/*
 * Feeds word lists to parse_command_line and checks the defaults record, the queued names and the
 * text printed. The fixture supplies standard input, captures standard output and turns the end of
 * the process into a thrown ProcessEnded, so a test can look at the exit status and carry on.
 * Settings and queue are shared by the whole program, so they are reset around each test, and
 * tests that parse in a loop clear the queue between cases.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "driver/plot_queue.h"
#include "support/process_exit.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"
#include "testing/standard_input.h"

namespace penspool {
namespace {

// Follows the list from its head, so the names come in queue order, which the tests expect to be
// the order of the words.
std::vector<std::string> queued_names() {
    std::vector<std::string> names;
    for (PlotQueueNode* n = plot_queue().queueHead; n != nullptr; n = n->next) {
        names.emplace_back(n->name.c_str());
    }
    return names;
}

class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        // Without this handler a help or usage case would end the test program itself. The earlier
        // handler is kept so that TearDown can put it back.
        previous = set_process_end_handler(throw_process_ended);
    }
    void TearDown() override {
        set_process_end_handler(previous);
        reset_program_state();
    }
    // Parses `words` after a program name, with `input` as standard input.
    void parse(std::vector<std::string> words, const std::string& input = "") {
        // The parser starts at index 1, so a program name has to fill index 0.
        words.insert(words.begin(), "penspool");
        std::vector<char*> argv;
        // The pointers lead into the strings of `words`, so the list must not change from here on.
        for (std::string& w : words) argv.push_back(w.data());
        // Closes the array as main's argv is closed; the count passed below leaves it out.
        argv.push_back(nullptr);
        ScopedStandardInput in(input);
        testing::internal::CaptureStdout();
        try {
            parse_command_line(static_cast<std::int16_t>(words.size()), argv.data());
        } catch (...) {
            // The capture has to be closed on this path too, or the next one could not start. It
            // also keeps the help text for tests that catch the exception.
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        out = testing::internal::GetCapturedStdout();
    }
    // Standard output of the latest parse, also when that parse threw.
    std::string out;
    ProcessEndHandler previous = nullptr;
};

TEST_F(CommandLineTest, DefaultsBeforeAnySwitch) {
    parse({"plot"});
    const PlotSettings& s = default_settings();
    // Ports count from 0, so this is COM2.
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.baudCode, 7);
    EXPECT_EQ(s.baudRate, 9600);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.dataBits, 1);
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_EQ(s.delay, 0);
    EXPECT_EQ(s.modemControl, 1);
    EXPECT_EQ(s.handshake, 0);
    EXPECT_EQ(s.eomChar, 3);
    EXPECT_EQ(s.syncChar, 2);
    EXPECT_EQ(s.ackNak, 0);
    EXPECT_EQ(s.deleteAfterSend, 0);
    EXPECT_EQ(s.portForced, 0);
    EXPECT_STREQ(s.defaultExtension.c_str(), ".000");
    EXPECT_EQ(out, "");
}

TEST_F(CommandLineTest, SwitchesSetTheDefaultsRecord) {
    struct Case {
        std::vector<std::string> words;
        // The numbers in each row below follow this order.
        std::int16_t port, portForced, delay, modemControl, handshake, ackNak, longAxis,
            deleteAfterSend;
        std::vector<std::string> queued;
    };
    // Besides spelling and abbreviations, the rows fix which switches use up the next word (/PORT
    // does, /DELAY does not) and that the later of /MODEM and /NOMODEM wins.
    const Case cases[] = {
        {{"/PORT=3", "a"}, 2, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"/port=3", "a"}, 2, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"/P=3", "a"}, 2, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"-PORT/3", "a"}, 2, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"/PORT", "3", "a"}, 2, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"/PORT=0", "4", "a"}, 3, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"/PORT", "drawing"}, 1, 0, 0, 1, 0, 0, 0, 0, {"drawing"}},
        {{"/3", "a"}, 2, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"-1", "a"}, 0, 1, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"/DELAY=25", "a"}, 1, 0, 25, 1, 0, 0, 0, 0, {"a"}},
        {{"/DELAY", "25"}, 1, 0, 0, 1, 0, 0, 0, 0, {"25"}},
        {{"/DELA=7", "a"}, 1, 0, 7, 1, 0, 0, 0, 0, {"a"}},
        {{"/DELE", "a"}, 1, 0, 0, 1, 0, 0, 0, 1, {"a"}},
        {{"/NOMODEM", "/MODEM", "a"}, 1, 0, 0, 1, 0, 0, 0, 0, {"a"}},
        {{"/MODEM", "/NOMODEM", "a"}, 1, 0, 0, 0, 0, 0, 0, 0, {"a"}},
        {{"/acknak", "a"}, 1, 0, 0, 1, 2, 1, 0, 0, {"a"}},
        {{"-LONGAXIS", "a"}, 1, 0, 0, 1, 0, 0, 1, 0, {"a"}},
        {{"plot1", "plot2", "plot3"}, 1, 0, 0, 1, 0, 0, 0, 0, {"plot1", "plot2", "plot3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        reset_settings();
        // parse refills the settings but only adds to the queue, so names from the row before
        // would otherwise show up here.
        reset_plot_queue();
        parse(c.words);
        const PlotSettings& s = default_settings();
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.portForced, c.portForced);
        EXPECT_EQ(s.delay, c.delay);
        EXPECT_EQ(s.modemControl, c.modemControl);
        EXPECT_EQ(s.handshake, c.handshake);
        EXPECT_EQ(s.ackNak, c.ackNak);
        // /ACKNAK sets both fields and no other switch touches either, so one column serves for
        // both.
        EXPECT_EQ(s.handshakeForced, c.ackNak);
        EXPECT_EQ(s.longAxis, c.longAxis);
        EXPECT_EQ(s.deleteAfterSend, c.deleteAfterSend);
        EXPECT_EQ(queued_names(), c.queued);
    }
}

TEST_F(CommandLineTest, AbsolutePathIsAPlotFileNotASwitch) {
    const ScopedTempDir dir("command-line");
    ASSERT_FALSE(dir.path.empty());
    // The directory is what makes this word a path. /PORT/3 has the same shape, but /PORT is not
    // expected to exist as a directory, so it stays a switch and selects COM3.
    std::string name = dir.file("part1");
    parse({name, "/PORT/3"});
    EXPECT_EQ(queued_names(), std::vector<std::string>{name});
    EXPECT_EQ(default_settings().port, 2);
}

TEST_F(CommandLineTest, SwitchWithoutKeywordOrNumberIsRefused) {
    // /D and /DEL fit both DELAY and DELETE, /X fits no keyword, and the bare signs have no text
    // at all. None carries a digit, so none can be a port number either.
    for (const char* word : {"/X", "/DEL", "-", "/D", "/"}) {
        SCOPED_TRACE(word);
        reset_plot_queue();
        testing::internal::CaptureStderr();
        try {
            parse({word, "plot"});
            // Reached only if parse returns, that is, if the word was taken as a switch.
            ADD_FAILURE() << "the switch was accepted";
        } catch (const ProcessEnded& e) {
            EXPECT_EQ(e.status, 1);
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("unknown switch \"") + word + "\""), std::string::npos);
        // The message itself does not contain /DELETE here, so finding it shows that the usage
        // text follows.
        EXPECT_NE(err.find("/DELETE"), std::string::npos);
    }
}

TEST_F(CommandLineTest, HelpAndVersionEndWithSuccess) {
    for (const char* word : {"-h", "--help", "/?", "--version"}) {
        SCOPED_TRACE(word);
        try {
            parse({word});
            ADD_FAILURE() << "did not end";
        } catch (const ProcessEnded& e) {
            EXPECT_EQ(e.status, 0);
        }
        // Holds for both outputs: the usage names the program in its first line, and the version
        // line begins with it.
        EXPECT_NE(out.find("penspool"), std::string::npos);
    }
}

TEST_F(CommandLineTest, PromptsWhenNoFileIsNamed) {
    struct Case {
        std::string input;
        std::vector<std::string> queued;
    };
    // The strings with a NUL byte give their length, because a plain literal would stop at that
    // byte. An answer is cut at the NUL before its carriage return is looked at, so
    // "cut\0off.plt\r\n" leaves "cut". The 200 letters shrink to 75, one less than ANSWER_AREA.
    const Case cases[] = {
        {"", {}},
        {"\n", {}},
        {"my drawing.plt\n", {"my drawing.plt"}},
        {"crlf.plt\r\n", {"crlf.plt"}},
        {"no-newline", {"no-newline"}},
        {std::string("\0name.plt\n", 10), {}},
        {std::string("\0\r\n", 3), {}},
        {std::string("cut\0off.plt\r\n", 13), {"cut"}},
        {std::string(200, 'a') + "\n", {std::string(75, 'a')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        reset_plot_queue();
        // A switch alone queues nothing, so the prompt still appears.
        parse({"/NOMODEM"}, c.input);
        EXPECT_EQ(out, "Enter plotfile name : ");
        EXPECT_EQ(queued_names(), c.queued);
    }
}

TEST_F(CommandLineTest, PromptUsesTheReplacedText) {
    const ScopedTempDir dir("prompt");
    std::string path = dir.file("plotutil.rsc");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs((std::string(22, '\n') + "Plot what? \n").c_str(), f);
    std::fclose(f);
    load_messages_from(path.c_str());
    parse({}, "x\n");
    // The blank at the end of the replaced text is kept, and no line end is added.
    EXPECT_EQ(out, "Plot what? ");
    EXPECT_EQ(queued_names(), std::vector<std::string>{"x"});
}

TEST_F(CommandLineTest, OverlongSwitchAndNameAreCutSafely) {
    // The digits run far past both the switch area and the 16-bit range, yet the word still counts
    // as a port switch.
    std::string longSwitch = "/PORT=" + std::string(500, '9');
    std::string longName(PATH_AREA + 100, 'n');
    parse({longSwitch, longName});
    EXPECT_EQ(default_settings().portForced, 1);
    // Stops the test when the queue is empty, since the next line reads its first name.
    ASSERT_EQ(queued_names().size(), 1u);
    // The name is cut to the queue's area less one place.
    EXPECT_EQ(queued_names()[0].size(), QUEUE_NAME_AREA - 1);
}

}  // namespace
}  // namespace penspool
