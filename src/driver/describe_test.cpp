#include "driver/describe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/settings.h"
#include "driver/plot_queue.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

namespace fs = std::filesystem;

class DescribeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        here.emplace(temp.path);
        fill_builtin_defaults(default_settings());
    }
    void TearDown() override {
        here.reset();
        reset_program_state();
    }
    void write(const char* name, const std::string& contents) {
        std::ofstream(fs::path(temp.path) / name, std::ios::binary) << contents;
    }
    // Describes the files as --describe does: queued, with plotter.plt read.
    std::string describe(const std::vector<const char*>& names, bool json, int* status) {
        for (const char* name : names) queue_plot_file(name);
        std::string text;
        *status = describe_queued_files(json, text);
        return text;
    }

    ScopedTempDir temp{"describe"};
    std::optional<ScopedCurrentDirectory> here;
};

// A 10 cm square with pen 1 and a 5 cm line with pen 2 on a 7475A.
constexpr const char* DRAWING =
    "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;SP2;PU;PA0,0;PD2000,0;PU;";

TEST_F(DescribeTest, TellsExtentPensLiftsTimeAndTheFitOfEachPaper) {
    write("plotter.plt", "MODEL=7475A\n");
    write("drawing.plt", DRAWING);
    write("wide.plt", "IN;SP1;PU0,0;PD12000,0;");
    int status = -1;
    std::string text = describe({"drawing.plt", "wide.plt"}, false, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("drawing.plt:\n"
                        "  extent     0,0 to 4000,4000 plotter units, 100.0 x 100.0 mm\n"
                        "  pens       pen 1 0.40 m, pen 2 0.05 m\n"
                        "  pen lifts  2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  paper      7475A: A fits, A4 fits, B fits, A3 fits\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  paper      7475A: A does not fit, A4 does not fit, B fits, A3 fits\n"),
              std::string::npos)
        << text;
}

TEST_F(DescribeTest, JsonGivesTheSameFigures) {
    write("plotter.plt",
          "MODEL=7475A\nSPEED=(DOWN=10, UP=10, ACCELERATION=0.1, LIFT=100, CHANGE=1000)\n");
    write("drawing.plt", DRAWING);
    int status = -1;
    std::string json = describe({"drawing.plt"}, true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(json.find("\"model\": \"7475A\""), std::string::npos) << json;
    EXPECT_NE(
        json.find("\"extent\": {\"low\": [0, 0], \"high\": [4000, 4000], \"width_mm\": 100.0, "
                  "\"height_mm\": 100.0}"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"pens\": [{\"pen\": 1, \"pen_down_mm\": 400.0}, {\"pen\": 2, "
                        "\"pen_down_mm\": 50.0}]"),
              std::string::npos)
        << json;
    // At 10 cm/s and 0.1 g (98.0665 cm/s²) each 10 cm side takes
    // 1 s + 10/98.0665 s and the 5 cm line 0.5 s + the same; two pen changes,
    // two drops and two lifts; the square ends where the line starts.
    double ramp = 10 / 98.0665;
    double seconds = 2 * 1.0 + 4 * 0.1 + 4 * (1 + ramp) + (0.5 + ramp);
    char expected[64];
    std::snprintf(expected, sizeof expected, "\"plot_seconds\": %.3f", seconds);
    EXPECT_NE(json.find(expected), std::string::npos) << json;
    EXPECT_NE(json.find("{\"paper\": \"A\", \"fits\": true}"), std::string::npos) << json;
}

TEST_F(DescribeTest, OtherLanguagesDirectivesAndMissingFiles) {
    write("plotter.plt", "MODEL=7586B\n");
    write("page.ps", "%!PS-Adobe-3.0\n");
    write("placed.plt", "IN;\x1b<PLOT ORIGIN 1,0,0,4000,4000;SP1;PU0,0;PD4000,4000;");
    int status = -1;
    std::string text = describe({"page.ps", "placed.plt", "absent.plt"}, false, &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(text.find("page.ps: not HP-GL, so nothing of its drawing can be told\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  paper      7586B: placed by a plot-origin directive from the plotter's "
                        "replies: the fit is decided at the plotter\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("absent.plt: cannot be opened\n"), std::string::npos) << text;

    std::string json = describe({}, true, &status);
    EXPECT_EQ(status, 3) << "the queue still holds the three files";
    EXPECT_NE(json.find("\"hpgl\": false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"fit_decided_at_plotter\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"paper\": \"A0\", \"fits\": null}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"opened\": false"), std::string::npos) << json;
}

TEST_F(DescribeTest, OneLineTellsExtentPensAndTimeOrThatTheFileIsNotHpgl) {
    write("drawing.plt", DRAWING);
    write("page.ps", "%!PS-Adobe-3.0\n");
    PlotSettings settings;
    fill_builtin_defaults(settings);
    std::string line = describe_line(describe_file("drawing.plt", settings));
    EXPECT_EQ(line.rfind("extent 0,0 to 4000,4000 plotter units, 100.0 x 100.0 mm; pens pen 1 0.40 "
                         "m, pen 2 0.05 m; plot time ",
                         0),
              0u)
        << line;
    EXPECT_TRUE(line.ends_with(" (estimated)")) << line;
    EXPECT_EQ(describe_line(describe_file("page.ps", settings)), "not HP-GL");
    EXPECT_EQ(describe_line(describe_file("absent.plt", settings)), "cannot be opened");
}

}  // namespace
}  // namespace penspool
