/*
 * Checks the guarding, cutting and naming of previews on literal HPGL strings, and then one real
 * drawing. The first three tests need no hp2xx and compare whole results. The last one runs the
 * program and is skipped where it is not installed.
 */
#include "preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::vplotter {
namespace {

TEST(PreviewTest, GuardGoesFirstAndAfterEveryReset) {
    struct Case {
        std::string plotted;
        std::string expected;
    };
    // Even empty input gets the guard. In the fourth case IN has no semicolon, so its guard lands
    // before SP1. In the last, IN is label text up to the \x03 and gets none.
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

TEST(PreviewTest, EachPlotFileGetsAPictureOfItsOwn) {
    struct Case {
        const char* name;
        std::string plotted;
        std::vector<std::size_t> connectionStarts;
        std::vector<std::string> pictures;
    };
    // In the case of pictures that draw nothing, the cuts at both INs drop the queries and
    // "IN;DF;", and the line end after PG goes too; only the label's piece stays. In the sender
    // case the first file is 10 bytes long, the second 10 does nothing, and 40 lies beyond the 20
    // bytes plotted.
    const std::vector<Case> cases = {
        {"one file", "IN;SP1;PD1,1;PU;", {0}, {"IN;SP1;PD1,1;PU;"}},
        {"files on one line start with IN",
         "IN;PD1,1;PU;in;pd2,2;",
         {},
         {"IN;PD1,1;PU;", "in;pd2,2;"}},
        {"page changes end a picture",
         "PD1;PG;PD2;FR;PD3;AF;PD4;AH;PD5;",
         {},
         {"PD1;PG;", "PD2;FR;", "PD3;AF;", "PD4;AH;", "PD5;"}},
        {"page change ended by the next instruction", "PD1;PGPD2;", {}, {"PD1;PG", "PD2;"}},
        {"pictures that draw nothing are left out",
         "OH;OP;SC0,1,0,1;IN;DF;IN;PU9,9;LBA\x03PG;\r\n",
         {},
         {"IN;PU9,9;LBA\x03PG;"}},
        {"IN in a label is text", "IN;LBIN;\x03PD1,1;", {}, {"IN;LBIN;\x03PD1,1;"}},
        {"each sender starts a picture",
         "SP1;PD1,1;SP2;PD2,2;",
         {0, 10, 10, 40},
         {"SP1;PD1,1;", "SP2;PD2,2;"}},
        {"nothing plotted", "", {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_pictures(c.plotted, c.connectionStarts), c.pictures);
    }
}

TEST(PreviewTest, LaterPicturesGoBesideTheFirst) {
    // These cover the plain first name, a number before the extension, a dot only in the
    // directory, and a name whose only dot is its first character.
    EXPECT_EQ(picture_path("out/preview.png", 1), "out/preview.png");
    EXPECT_EQ(picture_path("out/preview.png", 2), "out/preview-2.png");
    EXPECT_EQ(picture_path("out.d/preview", 12), "out.d/preview-12");
    EXPECT_EQ(picture_path(".png", 3), ".png-3");
}

// hp2xx crashes on this drawing unless it is guarded.
TEST(PreviewTest, DrawsAPngOfAPenDownAfterInitialize) {
    // The shell's "command -v" prints nothing when the program is not on the PATH.
    if (run_for_output({"/bin/sh", "-c", "command -v hp2xx"}).empty())
        GTEST_SKIP() << "hp2xx is not installed";
    const ScopedTempDir dir("vplotter-preview");
    std::string png = dir.file("drawing.png");
    ASSERT_TRUE(render_preview(png, "IN;SP1;PD1000,0,1000,1000;PU;"));
    // The first four bytes of the PNG signature show that an image was written, without comparing
    // pixels.
    EXPECT_EQ(file_text(png).substr(0, 4), "\x89PNG");
    EXPECT_FALSE(std::filesystem::exists(png + ".hpgl"));
}

}  // namespace
}  // namespace penspool::vplotter
