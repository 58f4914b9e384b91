// The terminal harness itself, on small shell commands: what they print is
// read back per cell, keys reach them, their settings changes show, and a
// run without a terminal has none.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

Command shell(const std::string& script) {
    return Command{{"/bin/sh", "-c", script}, {}, "", "", ""};
}

TEST(TerminalHarnessTest, ReadsCharactersAndColoursPerCell) {
    Terminal terminal;
    ASSERT_TRUE(
        terminal.start(shell("printf '\\033[3;23HYellow\\033[0m'; "
                             "printf '\\033[3;23H\\033[93;44mYel\\033[5;1;31;47mlow\\033[0m'; "
                             "printf '\\033[25;80HZ\\033[1;1H\\303\\274ber'; sleep 0.2")))
        << terminal.error();
    ASSERT_TRUE(terminal.wait_for_text(0, 0, "über")) << terminal.dump();
    ASSERT_TRUE(terminal.wait_for_text(2, 22, "Yellow")) << terminal.dump();
    EXPECT_EQ(terminal.text(24, 79, 1), "Z");

    CellLook yellow = terminal.cell(2, 22);
    EXPECT_EQ(yellow.foreground, 11);
    EXPECT_EQ(yellow.background, 4);
    EXPECT_FALSE(yellow.blink);
    CellLook red = terminal.cell(2, 25);
    EXPECT_EQ(red.foreground, 1);
    EXPECT_EQ(red.background, 7);
    EXPECT_TRUE(red.blink);
    EXPECT_TRUE(red.bold);
    CellLook plain = terminal.cell(2, 28);
    EXPECT_EQ(plain.text, "");
    EXPECT_EQ(plain.foreground, -1);
    EXPECT_EQ(plain.background, -1);
    EXPECT_EQ(terminal.cell(0, 0).text, "ü");

    ExitStatus status = terminal.wait_exit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
}

TEST(TerminalHarnessTest, KeysReachTheCommandAndExitCodesComeBack) {
    TempDir dir;
    Terminal terminal;
    ASSERT_TRUE(terminal.start(shell("stty raw -echo; printf ready; dd bs=1 count=3 of='" +
                                     dir.file("keys") + "' 2>/dev/null; stty sane; exit 7")))
        << terminal.error();
    ASSERT_TRUE(terminal.wait_for_text(0, 0, "ready")) << terminal.dump();
    terminal.send_keys("a\003\033");
    ExitStatus status = terminal.wait_exit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 7);
    EXPECT_EQ(read_file(dir.file("keys")), "a\003\033");
}

TEST(TerminalHarnessTest, TellsWhetherTheTerminalSettingsCameBack) {
    struct Case {
        const char* script;
        bool restored;
    };
    const Case cases[] = {
        {"true", true},
        {"saved=$(stty -g); stty raw -echo; stty \"$saved\"", true},
        {"stty raw -echo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Terminal terminal;
        ASSERT_TRUE(terminal.start(shell(c.script))) << terminal.error();
        ASSERT_TRUE(terminal.wait_exit().exited);
        EXPECT_FALSE(terminal.settings_before().empty());
        EXPECT_EQ(terminal.terminal_settings() == terminal.settings_before(), c.restored);
    }
}

TEST(TerminalHarnessTest, FollowsTheAlternateScreenAndTheCursor) {
    Terminal terminal;
    ASSERT_TRUE(
        terminal.start(shell("printf '\\033[?1049h\\033[?25lin'; read x; "
                             "printf '\\033[?25h\\033[?1049lout'")))
        << terminal.error();
    ASSERT_TRUE(terminal.wait_for_text(0, 0, "in")) << terminal.dump();
    EXPECT_TRUE(terminal.alternate_screen());
    EXPECT_FALSE(terminal.cursor_visible());
    terminal.send_keys("\r");
    ASSERT_TRUE(terminal.wait_exit().exited);
    EXPECT_FALSE(terminal.alternate_screen());
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_EQ(terminal.text(0, 0, 2), "ou") << terminal.dump();
}

TEST(TerminalHarnessTest, StandardOutputCanBeCollectedApartFromTheTerminal) {
    TempDir dir;
    Command command = shell("echo to-stdout; echo to-tty > /dev/tty");
    command.stdoutPath = dir.file("out");
    Terminal terminal;
    ASSERT_TRUE(terminal.start(command)) << terminal.error();
    ASSERT_TRUE(terminal.wait_exit().exited);
    EXPECT_EQ(read_file(dir.file("out")), "to-stdout\n");
    EXPECT_EQ(terminal.text(0, 0, 6), "to-tty");
}

TEST(TerminalHarnessTest, RunsWithoutATerminal) {
    TempDir dir;
    write_file(dir.file("in"), "line\n");
    Command command = shell(
        "if (: < /dev/tty) 2>/dev/null; then echo tty; else echo none; fi; "
        "read x; echo \"$x\"; echo oops >&2; exit 3");
    command.stdinPath = dir.file("in");
    PlainRun run = run_without_terminal(command);
    EXPECT_TRUE(run.status.exited);
    EXPECT_EQ(run.status.code, 3);
    EXPECT_EQ(run.output, "none\nline\n");
    EXPECT_EQ(run.errors, "oops\n");
}

TEST(TerminalHarnessTest, WatchedFieldsKeepLooksThatWereClearedAgain) {
    Terminal terminal;
    int field = terminal.watch(2, 10, 5);
    ASSERT_TRUE(
        terminal.start(shell("printf '\\033[3;11H\\033[7mfirst\\033[m\\033[3;11Hnext!"
                             "\\033[2J'")))
        << terminal.error();
    ASSERT_TRUE(terminal.wait_exit().exited);
    EXPECT_EQ(terminal.text(2, 10, 5), "     ") << "the screen was cleared";
    EXPECT_TRUE(terminal.showed(field, "first"));
    EXPECT_TRUE(terminal.showed(field, "next!"));
    EXPECT_FALSE(terminal.showed(field, "other"));
    const std::vector<FieldShot>& looks = terminal.looks(field);
    ASSERT_GE(looks.size(), 3u);
    auto first = std::find_if(looks.begin(), looks.end(),
                              [](const FieldShot& shot) { return shot.text == "first"; });
    ASSERT_NE(first, looks.end());
    EXPECT_TRUE(first->look.reverse);
    EXPECT_EQ(looks.back().text, "     ");
}

}  // namespace
}  // namespace penspool::e2e
