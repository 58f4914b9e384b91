/*
 * Keeps one file-wide screen record that the video operations change and the test helpers read or
 * script. Drawing goes into the cell grid and counters, while keys come from a queue the test
 * fills. The operations carry no state argument, so whoever installs them shares this record until
 * it is reset.
 */
#include "testing/memory_screen.h"

#include <stdexcept>

namespace penspool {

namespace {

MemoryScreen screen;

bool on_grid(int row, int column) {
    return row >= 0 && row < MEMORY_ROWS && column >= 0 && column < MEMORY_COLUMNS;
}

void put_cell(int row, int column, unsigned char ch, std::uint8_t attribute) {
    if (!on_grid(row, column)) {
        ++screen.offScreenCalls;
        return;
    }
    screen.cells[row][column] = MemoryCell{ch, attribute};
    ++screen.cellsWritten;
}

void set_cursor(int row, int column) {
    if (!on_grid(row, column)) {
        ++screen.offScreenCalls;
        return;
    }
    screen.cursorRow = row;
    screen.cursorColumn = column;
}

void clear_rect(int top, int left, int bottom, int right, std::uint8_t attribute) {
    // Both corners are inclusive and the rectangle is clipped to the grid: top -2 starts at row 0.
    // Clipping does not count as an off-screen call, nor clearing as cells written.
    for (int row = top < 0 ? 0 : top; row <= bottom && row < MEMORY_ROWS; ++row) {
        for (int column = left < 0 ? 0 : left; column <= right && column < MEMORY_COLUMNS;
             ++column) {
            screen.cells[row][column] = MemoryCell{' ', attribute};
        }
    }
}

std::uint16_t read_key() {
    if (screen.keys.empty())
        return 0;
    std::uint16_t code = screen.keys.front();
    screen.keys.pop_front();
    return code;
}

// Returns at once either way, ignoring the timeout. The first 1000 waits without a key pass and
// the next one throws; push_key starts the count again, which reading a key does not.
void wait_for_key(int) {
    if (!screen.keys.empty())
        return;
    if (++screen.waitsWithoutKey > MEMORY_WAIT_LIMIT) {
        throw std::runtime_error("the memory screen's key script ran out");
    }
}

const VideoServices MEMORY_SERVICES = {
    .put_cell = put_cell,
    .set_cursor = set_cursor,
    .set_cursor_shape = [](CursorShape shape) { screen.cursorShape = shape; },
    .clear_rect = clear_rect,
    .screen_size =
        [](int* rows, int* columns) {
            *rows = screen.reportedRows;
            *columns = screen.reportedColumns;
        },
    .key_waiting = [] { return !screen.keys.empty(); },
    .read_key = read_key,
    .release = [] { ++screen.releases; },
    .flush = [] { ++screen.flushes; },
    .wait_for_key = wait_for_key,
    .has_screen = [] { return screen.hasScreen; },
    // Its keys are scripted, so there is nothing to poll.
    .key_descriptor = [] { return -1; },
};

}  // namespace

MemoryScreen& memory_screen() {
    return screen;
}
const VideoServices& memory_video_services() {
    return MEMORY_SERVICES;
}
void reset_memory_screen() {
    // Assigns in place, so references from memory_screen() stay valid.
    screen = MemoryScreen{};
}

MemoryCell memory_cell(int row, int column) {
    if (!on_grid(row, column))
        return MemoryCell{0, 0};
    return screen.cells[row][column];
}

std::string memory_text(int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(memory_cell(row, column + i).ch);
    return text;
}

std::string memory_row_text(int row) {
    return memory_text(row, 0, MEMORY_COLUMNS);
}

void push_key(std::uint16_t code) {
    screen.keys.push_back(code);
    screen.waitsWithoutKey = 0;
}

void push_keys(const char* text) {
    // Without the cast a signed char such as 0xE9 would widen to 0xFFE9 and gain a false scan
    // code.
    for (const char* p = text; *p != '\0'; ++p) push_key(static_cast<unsigned char>(*p));
}

}  // namespace penspool
