#include "console/console.h"

#include "console/video.h"

namespace penspool {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr int LAST_COLUMN = 79;
constexpr std::uint8_t PLAIN = 7;

// Row and column registers are bytes: a row is its low 8 bits unsigned, a
// column its low 8 bits signed, so 128 to 255 (and negative columns) come out
// below 0 and pass the column test; such cells are simply not drawn.
int row_byte(std::int16_t row) {
    return static_cast<std::uint8_t>(row);
}
int column_byte(std::int16_t column) {
    return static_cast<std::int8_t>(column);
}

int heldDrawings = 0;
bool drawnWhileHeld = false;

/// Shows what was drawn, unless a HeldDrawing holds it back.
void show_drawn() {
    if (heldDrawings == 0)
        video_flush();
    else
        drawnWhileHeld = true;
}

int screen_rows() {
    int rows = 0;
    int columns = 0;
    video_screen_size(&rows, &columns);
    return rows;
}

}  // namespace

void write_text(std::int16_t row, std::int16_t column, const char* text, std::int16_t attribute) {
    int r = row_byte(row);
    int c = column_byte(column);
    if (c > LAST_COLUMN)
        return;
    const int rows = screen_rows();
    auto on_screen = [&] { return r < rows && c >= 0; };
    auto attr = static_cast<std::uint8_t>(attribute);
    // The cursor follows every positioning; only its final place matters.
    bool placed = on_screen();
    int cursorRow = r;
    int cursorColumn = c;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p == ESC) {
            if (p[1] == 0)
                break;  // no attribute byte behind it: the text ends
            attr = *++p;
            continue;
        }
        if (*p == '\n' || *p == '\r') {
            if (*p == '\n')
                ++r;
            if (*p == '\r')
                c = 0;
        } else {
            if (on_screen())
                video_put_cell(r, c, *p, attr);
            if (++c > LAST_COLUMN)
                break;
        }
        if (on_screen()) {
            placed = true;
            cursorRow = r;
            cursorColumn = c;
        }
    }
    if (placed)
        video_set_cursor(cursorRow, cursorColumn);
    show_drawn();
}

void hide_cursor() {
    video_set_cursor_shape(CursorShape::HIDDEN);
    show_drawn();
}

void normal_cursor() {
    video_set_cursor_shape(CursorShape::NORMAL);
    show_drawn();
}

void clear_window(const TextWindow* window, std::int16_t attribute) {
    if (window != nullptr) {
        video_clear_rect(
            static_cast<std::uint8_t>(window->top), static_cast<std::uint8_t>(window->left),
            static_cast<std::uint8_t>(window->bottom), static_cast<std::uint8_t>(window->right),
            static_cast<std::uint8_t>(attribute));
    } else {
        // The whole screen, sized as the BIOS data bytes would give it:
        // columns, and rows less one; a product that does not fit falls back
        // to 25 x 80.
        int rows = 0;
        int columns = 0;
        video_screen_size(&rows, &columns);
        auto lastRow = static_cast<std::int8_t>(rows - 1);
        auto width = static_cast<std::int8_t>(columns);
        auto product = static_cast<std::uint16_t>(lastRow * width);
        int bottom = lastRow;
        int right = width - 1;
        if (product > 16383) {
            bottom = 24;
            right = LAST_COLUMN;
        }
        video_clear_rect(0, 0, bottom, right, PLAIN);
    }
    video_set_cursor(0, 0);
    show_drawn();
}

std::uint16_t read_key_nowait() {
    if (!video_key_waiting())
        return 0;
    return video_read_key();
}

HeldDrawing::HeldDrawing() {
    ++heldDrawings;
}

HeldDrawing::~HeldDrawing() {
    if (--heldDrawings == 0 && drawnWhileHeld) {
        drawnWhileHeld = false;
        video_flush();
    }
}

}  // namespace penspool
