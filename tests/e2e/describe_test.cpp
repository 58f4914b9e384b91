// penspool --describe as a user runs it, with the virtual plotter on both COM
// ports: each named file is described from plotter.plt's model, a file that
// cannot be opened makes the status 3, and nothing reaches the plotter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/plotter_run.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

struct DescribeTest : ::testing::Test {
    DescribeTest() {
        write_file(dir.file("plotter.plt"), "MODEL=7475A\nCOMMUNICATION=(HANDSHAKE=1)\n");
        write_file(dir.file("square.plt"), read_file(std::string(EXAMPLES_DIR) + "/square.plt"));
        write_file(dir.file("page.ps"), "%!PS-Adobe-3.0\nshowpage\n");
    }

    PlainRun run(const std::vector<std::string>& words) {
        VirtualPlotter plotter(tools, dir.path);
        EXPECT_TRUE(plotter.start({})) << plotter.error();
        Command command = spool_command(tools, dir.path, plotter, words);
        command.environment["PENSPOOL_COM1"] = plotter.line();
        PlainRun result = run_without_terminal(command);
        result.output = read_file(spool_output_path(dir.path, "out"));
        result.errors = read_file(spool_output_path(dir.path, "err"));
        EXPECT_TRUE(plotter.finish(false)) << "the plotter did not end";
        EXPECT_EQ(plotter.received(), "") << "something was sent";
        return result;
    }

    Tools tools = built_tools();
    TempDir dir;
};

TEST_F(DescribeTest, EachFileIsDescribedAndAMissingOneMakesTheStatusThree) {
    PlainRun described = run({"--describe", "square.plt", "page.ps", "absent"});
    EXPECT_TRUE(described.status.exited);
    EXPECT_EQ(described.status.code, 3) << described.output << described.errors;
    EXPECT_EQ(described.output,
              dir.file("square.plt") +
                  ":\n"
                  "  extent     0,0 to 4000,4000 plotter units, 100.0 x 100.0 mm\n"
                  "  pens       pen 1 0.88 m\n"
                  "  pen lifts  4\n"
                  "  plot time  0:07 (estimated)\n"
                  "  paper      7475A: A fits, A4 fits, B fits, A3 fits\n" +
                  dir.file("page.ps") + ": not HP-GL, so nothing of its drawing can be told\n" +
                  "absent: cannot be opened\n");
}

TEST_F(DescribeTest, JsonAfterTheSwitchGivesOneObject) {
    PlainRun described = run({"/PORT=1", "--describe", "--json", "square.plt"});
    EXPECT_TRUE(described.status.exited);
    EXPECT_EQ(described.status.code, 0) << described.output << described.errors;
    EXPECT_EQ(described.output.rfind("{\n  \"model\": \"7475A\",\n  \"files\": [\n", 0), 0u)
        << described.output;
    EXPECT_NE(described.output.find("\"pen_lifts\": 4, \"plot_seconds\": 7."), std::string::npos)
        << described.output;
}

}  // namespace
}  // namespace penspool::e2e
