// penspool --check-config as a user runs it, with the virtual plotter on
// both COM ports: the report names the places tried and what each line did,
// the status says whether every line applied, the switches from the command
// line, PENSPOOL_OPT and a response file count, and nothing reaches the
// plotter, although a plot file is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/plotter_run.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

// Each test writes its configuration and switch files into `dir`, calls run() with the words and
// environment to try, and checks the status and the report it returns, the latter through
// expect_lines(). run() also holds the checks shared by the tests, so a test that calls it proves
// that nothing was sent without saying so. GoogleTest builds a new fixture for each test, so no
// file carries over from one to the next.
struct CheckConfigTest : ::testing::Test {
    // Members are initialised before this body runs, so `dir` is ready although it is declared
    // further down. run() compares the file with the same text, so change both together.
    CheckConfigTest() { write_file(dir.file("drawing.plt"), "IN;SP1;PU0,0;PD100,100;\n"); }

    // Runs penspool with `words` and `environment` against a fresh plotter on
    // COM1 and COM2, then checks that nothing reached it and the plot file
    // is still there.
    PlainRun run(const std::vector<std::string>& words,
                 const std::map<std::string, std::optional<std::string>>& environment) {
        VirtualPlotter plotter(tools, dir.path);
        EXPECT_TRUE(plotter.start({})) << plotter.error();
        Command command = spool_command(tools, dir.path, plotter, words);
        command.environment["PENSPOOL_COM1"] = plotter.line();
        // The test's own entries go in last, so one with the same name replaces a value set above,
        // PENSPOOL_COM1 included.
        for (const auto& [name, value] : environment) command.environment[name] = value;
        PlainRun result = run_without_terminal(command);
        // The status stays as the run gave it; both texts are replaced by what the out and err
        // files hold once the run is over.
        result.output = read_file(spool_output_path(dir.path, "out"));
        result.errors = read_file(spool_output_path(dir.path, "err"));
        EXPECT_TRUE(plotter.finish(false)) << "the plotter did not end";
        EXPECT_EQ(plotter.received(), "") << "something was sent";
        EXPECT_EQ(read_file(dir.file("drawing.plt")), "IN;SP1;PU0,0;PD100,100;\n");
        return result;
    }

    // Lines must appear in the given order, but others may stand between them. The added newline
    // ties a match to the end of a line, not to its start. After a match `at` points to that
    // line's newline: in "a\nb\n", finding "a" sets it to 1. A missing line leaves it alone, so
    // the later lines are still looked for.
    void expect_lines(const std::string& output, const std::vector<std::string>& lines) {
        std::size_t at = 0;
        for (const std::string& line : lines) {
            std::size_t found = output.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n"
                                                << output;
            if (found != std::string::npos)
                at = found + line.size();
        }
    }

    Tools tools = built_tools();
    TempDir dir;
};

TEST_F(CheckConfigTest, AFileThatAppliesWholeEndsWithStatusZero) {
    write_file(dir.file("plotter.plt"),
               "MODEL = 7586B\n"
               "COMMUNICATION = (BAUD=19200, PARITY=EVEN, DATABITS=8, STOPBITS=1, HANDSHAKE=1)\n");
    PlainRun checked = run({"--check-config", "drawing.plt"}, {});
    EXPECT_TRUE(checked.status.exited);
    EXPECT_EQ(checked.status.code, 0) << checked.output << checked.errors;
    EXPECT_EQ(checked.errors, "");
    // DATABITS=8 changes nothing, yet it counts as applied, so the status can be 0.
    expect_lines(checked.output,
                 {"Looked for the plotter configuration file in this order:",
                  "  " + dir.file("plotter.plt") + " (the current directory): found",
                  "    MODEL=7586B -> model 4, originDirective 1",
                  "    DATABITS=8 -> dataBits 1 (8 data bits), as it already was",
                  "  Plotter configuration file : [" + dir.file("plotter.plt") + "]",
                  "  Port=COM2:, Baud=19200, Parity=EVEN, Databits=8, Stopbits=1",
                  "  Handshake=XOFF/XON, No Modem Controls", "Every line applied."});
}

TEST_F(CheckConfigTest, LinesThatDoNotApplyEndWithStatusOneAndTheSwitchesCount) {
    std::filesystem::create_directory(dir.file("cfg"));
    write_file(dir.file("cfg/plotter.plt"),
               "COMM=(PORT=2, HANDSHAKE=1, SPEED=2)\n"
               "MODEL=XYZ\n");
    write_file(dir.file("switches.rsp"), "/PORT=1 /DELAY=50\n");
    // The first DW_PLTR entry ends in a slash and the second does not; the report must show one
    // slash before plotter.plt for both.
    PlainRun checked = run(
        {"--check-config", "@switches.rsp"},
        {{"DW_PLTR", dir.file("nowhere/") + ";" + dir.file("cfg")}, {"PENSPOOL_OPT", "/ACKNAK"}});
    EXPECT_TRUE(checked.status.exited);
    EXPECT_EQ(checked.status.code, 1) << checked.output << checked.errors;
    // /PORT=1 from the response file shows up as port 0 (COM1), and /ACKNAK from PENSPOOL_OPT as
    // handshake 2.
    expect_lines(
        checked.output,
        {"  " + dir.file("plotter.plt") + " (the current directory): not there",
         "  " + dir.file("nowhere/plotter.plt") + " (DW_PLTR entry \"" + dir.file("nowhere/") +
             "\"): not there",
         "  " + dir.file("cfg/plotter.plt") + " (DW_PLTR entry \"" + dir.file("cfg") +
             "\", a directory): found",
         "Reading " + dir.file("cfg/plotter.plt") + ":",
         "    PORT=2 is not used: the command line chose the port; port 0 (COM1)",
         "    HANDSHAKE=1 is not used: /ACKNAK on the command line chose the handshake; "
         "handshake 2 (ACK/NAK), ackNak 1, modemControl 1",
         "    SPEED: not a communication key (nearest: SYNCVAL or STOPBITS); the rest of the "
         "line is not read: SPEED=2)",
         "  Port=COM1:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1",
         "  Handshake=ACK/NAK, Delay=50", "Not applied as written: lines 1, 2."});
}

TEST_F(CheckConfigTest, NoFileIsNoFailure) {
    PlainRun checked = run({"--check-config"}, {});
    // With no file there is no line that could fail to apply, so the status is 0.
    EXPECT_EQ(checked.status.code, 0) << checked.output << checked.errors;
    expect_lines(checked.output,
                 {"  " + dir.file("plotter.plt") + " (the current directory): not there",
                  "  " + dir.file("DW_PLTR.plt") +
                      " (DW_PLTR has no value, so its name is the file name): not there",
                  "No configuration file found: the switches and the built-in settings stand.",
                  "  Plotter configuration file : [NONE]"});
    // No plot file is named here, and the check must still end without asking for one.
    EXPECT_EQ(checked.output.find("Enter plotfile name"), std::string::npos);
}

}  // namespace
}  // namespace penspool::e2e
