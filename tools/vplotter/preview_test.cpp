#include "preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "test_processes.h"

namespace penspool::vplotter {
namespace {

TEST(PreviewTest, GuardGoesFirstAndAfterEveryReset) {
    struct Case {
        std::string plotted;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "PU0,0;"},
        {"SP1;PD100,100;", "PU0,0;SP1;PD100,100;"},
        {"IN;SP1;PD100,100;", "PU0,0;IN;PU0,0;SP1;PD100,100;"},
        {"INSP1;DF;PD1,1;", "PU0,0;INPU0,0;SP1;DF;PU0,0;PD1,1;"},
        {"LBIN;\x03PD1,1;", "PU0,0;LBIN;\x03PD1,1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plotted);
        EXPECT_EQ(preview_input(c.plotted), c.expected);
    }
}

// hp2xx crashes on this drawing unless it is guarded.
TEST(PreviewTest, DrawsAPngOfAPenDownAfterInitialize) {
    if (testing::run_for_output({"/bin/sh", "-c", "command -v hp2xx"}).empty())
        GTEST_SKIP() << "hp2xx is not installed";
    std::filesystem::path png = std::filesystem::temp_directory_path() /
                                ("vplotter-preview-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(render_preview(png.string(), "IN;SP1;PD1000,0,1000,1000;PU;"));
    EXPECT_EQ(testing::file_text(png.string()).substr(0, 4), "\x89PNG");
    EXPECT_FALSE(std::filesystem::exists(png.string() + ".hpgl"));
    std::filesystem::remove(png);
}

}  // namespace
}  // namespace penspool::vplotter
