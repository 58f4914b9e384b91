/*
 * Draws through the console functions onto a screen held in memory, then reads back its cells,
 * cursor and counters. The fixture puts the memory services in place before each test and the
 * earlier ones back afterwards, so the console code runs unchanged on top of the video calls. The
 * cell count shows what was clipped, the off-screen count shows calls that should have been
 * dropped, and the flush count shows when drawing became visible. Console and screen state outlive
 * a single test, which is why the fixture resets it on both sides.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "console/video.h"
#include "testing/memory_screen.h"
#include "testing/program_state.h"

namespace penspool {
namespace {

// Holds the swap of video services around each test; a test that draws without this fixture would
// go to whatever backend is installed at the time.
class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        // The call returns a reference to the table it replaces; its address is kept because a
        // reference member could not be set here.
        previous = &install_video_services(memory_video_services());
    }
    void TearDown() override {
        // The reset comes while the memory services are still installed; the earlier table returns
        // last.
        reset_program_state();
        install_video_services(*previous);
    }

    // Fills every cell with `ch` in `attribute`, so untouched cells show.
    static void fill_screen(unsigned char ch, std::uint8_t attribute) {
        // Cells are assigned directly, not through write_text, so filling neither moves the cursor
        // nor causes a refresh.
        for (auto& row : memory_screen().cells) {
            for (auto& cell : row) cell = MemoryCell{ch, attribute};
        }
    }
    static void expect_cursor(int row, int column) {
        EXPECT_EQ(memory_screen().cursorRow, row);
        EXPECT_EQ(memory_screen().cursorColumn, column);
    }

    const VideoServices* previous = nullptr;
};

TEST_F(ConsoleTest, WriteTextCutsAfterColumn79AndLeavesTheCursorThere) {
    std::string text(85, 'x');
    // Cycling letters make a shifted or dropped character visible, which a run of equal ones would
    // hide.
    for (int i = 0; i < 85; ++i) text[i] = static_cast<char>('A' + i % 26);
    write_text(3, 1, text.c_str(), 7);
    EXPECT_EQ(memory_text(3, 1, 79), text.substr(0, 79));
    EXPECT_EQ(memory_cell(3, 0).ch, ' ');
    EXPECT_EQ(memory_cell(4, 0).ch, ' ') << "the text must not wrap";
    EXPECT_EQ(memory_screen().cellsWritten, 79);
    // The character put in column 79 ends the loop before the cursor is recorded again, so the
    // cursor keeps the place noted after column 78 was filled: column 79, not 80.
    expect_cursor(3, 79);
}

TEST_F(ConsoleTest, WriteTextLeavesTheCursorJustAfterAShortText) {
    write_text(5, 10, "AB", 7);
    expect_cursor(5, 12);
}

TEST_F(ConsoleTest, WriteTextAtColumns80To127WritesNothingAndKeepsTheCursor) {
    for (std::int16_t column : {80, 100, 127}) {
        SCOPED_TRACE(column);
        // The cursor is put at a place write_text would not choose, since these columns return
        // before any cursor call and 7, 7 must survive.
        memory_screen().cursorRow = 7;
        memory_screen().cursorColumn = 7;
        write_text(2, column, "hello", 7);
        EXPECT_EQ(memory_screen().cellsWritten, 0);
        expect_cursor(7, 7);
    }
}

// A column whose low byte is negative passes the column test; the cells left
// of column 0 are dropped and the rest of the text lands from column 0 on.
TEST_F(ConsoleTest, WriteTextColumnsUseTheirLowByteAndNeverWriteOffTheScreen) {
    struct Case {
        std::int16_t column;
        const char* text;
        int firstColumn;  // where the visible part starts
        const char* visible;
    };
    // The low byte is taken as signed: -3 puts A, B and C at columns -3 to -1 and D at column 0,
    // while 300 is 256 + 44 and lands at column 44.
    const Case cases[] = {
        {-3, "ABCDEF", 0, "DEF"},
        {200, "ABC", 0, ""},  // low byte -56: everything falls left of the screen
        {300, "ABC", 44, "ABC"},
        {static_cast<std::int16_t>(0x7FFF), "ABC", 0, "BC"},  // low byte -1
        {-32768, "ABC", 0, "ABC"},                            // low byte 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Each case needs an empty screen and a zero cell count, or text left by the case before
        // would be counted too.
        reset_memory_screen();
        write_text(4, c.column, c.text, 7);
        std::string visible(c.visible);
        EXPECT_EQ(memory_text(4, c.firstColumn, static_cast<int>(visible.size())), visible);
        EXPECT_EQ(memory_screen().cellsWritten, static_cast<int>(visible.size()));
        EXPECT_EQ(memory_screen().offScreenCalls, 0);
    }
}

TEST_F(ConsoleTest, WriteTextBelowTheLastRowWritesNothing) {
    // AB fits on row 24, the last one; each line feed then moves to rows 25 and 26, where the
    // cells are dropped and the cursor place is no longer updated.
    write_text(24, 0, "AB\nCD\nEF", 7);
    EXPECT_EQ(memory_text(24, 0, 2), "AB");
    EXPECT_EQ(memory_screen().cellsWritten, 2);
    write_text(30, 0, "XY", 7);
    write_text(-1, 0, "XY", 7);  // row byte 255
    EXPECT_EQ(memory_screen().cellsWritten, 2);
    EXPECT_EQ(memory_screen().offScreenCalls, 0);
    // The two later calls never had a position on the screen, so they leave the cursor just after
    // AB.
    expect_cursor(24, 2);
}

TEST_F(ConsoleTest, EscapeSetsTheAttributeAndTakesNoRoom) {
    // The literal is split because a hex escape takes every hex digit after it, and C and D would
    // otherwise be read as part of \x0e.
    write_text(1, 0,
               "AB\x1b\x0e"
               "CD",
               7);
    EXPECT_EQ(memory_text(1, 0, 5), "ABCD ");
    for (int column : {0, 1}) EXPECT_EQ(memory_cell(1, column).attribute, 7);
    for (int column : {2, 3}) EXPECT_EQ(memory_cell(1, column).attribute, 14);
    expect_cursor(1, 4);
}

TEST_F(ConsoleTest, EscapeAtTheEndOfTheTextEndsIt) {
    // The escape is followed by the terminator; taking that as an attribute would carry the loop
    // past the end of the string.
    write_text(1, 0, "AB\x1b", 7);
    EXPECT_EQ(memory_text(1, 0, 3), "AB ");
    EXPECT_EQ(memory_screen().cellsWritten, 2);
}

TEST_F(ConsoleTest, LineFeedKeepsTheColumnAndCarriageReturnGoesToColumn0) {
    // After AB the column is 12, and the line feed changes the row only, so CD starts at row 6,
    // column 12.
    write_text(5, 10, "AB\nCD", 7);
    EXPECT_EQ(memory_text(5, 10, 2), "AB");
    EXPECT_EQ(memory_text(6, 12, 2), "CD");
    expect_cursor(6, 14);

    write_text(9, 10, "AB\rCD", 12);
    EXPECT_EQ(memory_text(9, 0, 2), "CD");
    EXPECT_EQ(memory_text(9, 10, 2), "AB");
    EXPECT_EQ(memory_cell(9, 0).attribute, 12);
    expect_cursor(9, 2);
}

TEST_F(ConsoleTest, ClearingTheWholeScreenUsesAttribute7WhateverIsAsked) {
    // The fill differs from both the attribute asked for and 7, so a cell left alone or cleared
    // with the wrong one is told apart.
    fill_screen('x', 0x1F);
    memory_screen().cursorRow = 12;
    clear_window(nullptr, 0x4F);
    for (int row = 0; row < MEMORY_ROWS; ++row) {
        for (int column = 0; column < MEMORY_COLUMNS; ++column) {
            MemoryCell cell = memory_cell(row, column);
            ASSERT_EQ(cell.ch, ' ') << row << "," << column;
            ASSERT_EQ(cell.attribute, 7) << row << "," << column;
        }
    }
    expect_cursor(0, 0);
}

// The screen size is read as the BIOS bytes hold it (columns, rows less one);
// a product beyond 16383 falls back to 25 x 80.
TEST_F(ConsoleTest, ClearingTheWholeScreenFollowsTheReportedSize) {
    struct Case {
        int rows;
        int columns;
        int clearedRows;     // rows from 0 cleared on the 25 x 80 grid
        int clearedColumns;  // columns from 0 cleared
    };
    // The product is rows less one times columns, each cut to a signed byte, then read as unsigned
    // 16 bits. For 25 x 132 the width becomes -124, and 24 * -124 = -2976 reads as 62560, above
    // 16383. For 12 x 40 it is 11 * 40 = 440, so the reported size is used.
    const Case cases[] = {
        {25, 80, 25, 80},  {25, 132, 25, 80},  // 128 columns and more fall back
        {1, 80, 1, 80},                        // a rows byte of 0 clears row 0 only
        {200, 80, 25, 80},                     // a rows byte of 199 is negative: falls back
        {12, 40, 12, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        fill_screen('x', 0x1F);
        memory_screen().reportedRows = c.rows;
        memory_screen().reportedColumns = c.columns;
        clear_window(nullptr, 7);
        for (int row = 0; row < MEMORY_ROWS; ++row) {
            for (int column = 0; column < MEMORY_COLUMNS; ++column) {
                bool cleared = row < c.clearedRows && column < c.clearedColumns;
                ASSERT_EQ(memory_cell(row, column).ch, cleared ? ' ' : 'x') << row << "," << column;
            }
        }
    }
}

TEST_F(ConsoleTest, ClearingAWindowLeavesTheRestAndHomesTheCursor) {
    fill_screen('x', 0x1F);
    memory_screen().cursorRow = 13;
    memory_screen().cursorColumn = 63;
    // The fields run left, top, right, bottom, so this is columns 0 to 79 of rows 8 to 15, both
    // ends included.
    TextWindow window{0, 8, 79, 15};
    clear_window(&window, 7);
    for (int row = 0; row < MEMORY_ROWS; ++row) {
        bool cleared = row >= 8 && row <= 15;
        SCOPED_TRACE(row);
        EXPECT_EQ(memory_row_text(row), std::string(80, cleared ? ' ' : 'x'));
        EXPECT_EQ(memory_cell(row, 40).attribute, cleared ? 7 : 0x1F);
    }
    expect_cursor(0, 0);
}

TEST_F(ConsoleTest, AWindowUsesTheLowBytesOfItsFields) {
    fill_screen('x', 0x1F);
    TextWindow window{0x0102, 0x0203, 0x0104, 0x0203};  // columns 2-4 of row 3
    clear_window(&window, 0x70);
    // Six cells are read so that the untouched neighbours on both sides of the window are checked
    // as well.
    EXPECT_EQ(memory_text(3, 0, 6), "xx   x");
    EXPECT_EQ(memory_cell(3, 2).attribute, 0x70);
    EXPECT_EQ(memory_row_text(2), std::string(80, 'x'));
    EXPECT_EQ(memory_row_text(4), std::string(80, 'x'));
}

TEST_F(ConsoleTest, ReadKeyNowaitTakesOneKeyOrGivesZeroAtOnce) {
    EXPECT_EQ(read_key_nowait(), 0);
    // The read is made only after a key is known to be waiting, so an empty buffer never reaches
    // it.
    EXPECT_EQ(memory_screen().waitsWithoutKey, 0) << "an empty buffer must not wait";

    push_key(0x1579);  // "y"
    push_key(0x3B00);  // F1
    push_key(0x0000);  // what Ctrl-Break leaves
    push_key('q');
    // The low byte carries the character and the high byte the scan code; a function key such as
    // F1 has a low byte of 0.
    EXPECT_EQ(read_key_nowait() & 0xFF, 0x79);
    std::uint16_t f1 = read_key_nowait();
    EXPECT_EQ(f1 & 0xFF, 0);
    EXPECT_EQ(f1 >> 8, 0x3B);
    EXPECT_EQ(read_key_nowait(), 0) << "a key of code 0 reads as no key";
    EXPECT_EQ(read_key_nowait(), 'q') << "and is taken out of the buffer";
    EXPECT_TRUE(memory_screen().keys.empty());
}

TEST_F(ConsoleTest, CursorShapes) {
    hide_cursor();
    EXPECT_EQ(memory_screen().cursorShape, CursorShape::HIDDEN);
    normal_cursor();
    EXPECT_EQ(memory_screen().cursorShape, CursorShape::NORMAL);
}

// Holds are counted: the depth goes 1, 2, 1, 0 here, and only the return to 0 with something drawn
// causes the second refresh.
TEST_F(ConsoleTest, HeldDrawingShowsEverythingInOneRefreshWhenTheOutermostEnds) {
    write_text(1, 0, "shown at once", 7);
    EXPECT_EQ(memory_screen().flushes, 1);
    {
        HeldDrawing outer;
        write_text(2, 0, "first", 7);
        {
            HeldDrawing inner;
            hide_cursor();
            write_text(3, 0, "second", 7);
            // This also wipes the rows written before it, so only the text drawn afterwards can be
            // checked once the hold ends.
            clear_window(nullptr, 7);
        }
        EXPECT_EQ(memory_screen().flushes, 1) << "an inner hold shows nothing when it ends";
        write_text(4, 0, "third", 7);
        EXPECT_EQ(memory_screen().flushes, 1);
    }
    EXPECT_EQ(memory_screen().flushes, 2);
    EXPECT_EQ(memory_text(4, 0, 5), "third");
    write_text(5, 0, "again at once", 7);
    EXPECT_EQ(memory_screen().flushes, 3);
    { HeldDrawing nothingDrawn; }
    // The outer hold cleared the drawn mark when it refreshed, so this empty one finds nothing to
    // show.
    EXPECT_EQ(memory_screen().flushes, 3) << "a hold with nothing drawn shows nothing";
}

}  // namespace
}  // namespace penspool
