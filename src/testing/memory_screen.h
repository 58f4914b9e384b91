// The in-memory video backend for tests: an 80x25 grid of cells (character
// and attribute), the cursor's place and shape, and a scripted key queue.
// Install it with install_video_services(memory_video_services()), reset it
// in the fixture, push the keys the "user" presses, then read the cells back.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/video.h"

namespace penspool {

constexpr int MEMORY_ROWS = SCREEN_ROWS;
constexpr int MEMORY_COLUMNS = SCREEN_COLUMNS;
/// Waits in a row with no key left after which the screen gives up, so a
/// test whose key script ran out fails instead of hanging.
constexpr int MEMORY_WAIT_LIMIT = 1000;

using MemoryCell = ScreenCell;

struct MemoryScreen {
    MemoryCell cells[MEMORY_ROWS][MEMORY_COLUMNS];
    int cursorRow = 0;
    int cursorColumn = 0;
    CursorShape cursorShape = CursorShape::NORMAL;
    std::deque<std::uint16_t> keys;  ///< keys still to be read, first in front
    int cellsWritten = 0;            ///< put_cell calls that hit the grid
    int offScreenCalls = 0;          ///< put_cell or set_cursor calls off the grid
    int flushes = 0;
    int releases = 0;
    int waitsWithoutKey = 0;               ///< wait_for_key calls since a key was last queued
    int reportedRows = MEMORY_ROWS;        ///< what screen_size answers
    int reportedColumns = MEMORY_COLUMNS;  ///< what screen_size answers
    bool hasScreen = true;                 ///< what has_screen answers
};

/// The backend's state, for tests to set up and check.
MemoryScreen& memory_screen();
/// The in-memory backend's operations.
const VideoServices& memory_video_services();
/// Blank grid in attribute 7, cursor at 0,0 in its normal shape, no keys.
void reset_memory_screen();

/// The cell at row, column; a cell off the grid reads as character 0.
MemoryCell memory_cell(int row, int column);
/// The characters of `length` cells from row, column (off-grid cells give '\0').
std::string memory_text(int row, int column, int length);
/// The 80 characters of a row.
std::string memory_row_text(int row);
/// Queues a key code (scan code high, character low).
void push_key(std::uint16_t code);
/// Queues one key for each character of `text`, scan code 0.
void push_keys(const char* text);

}  // namespace penspool
