// Console primitives: positioned coloured text, cursor shape, clearing and a
// non-waiting key read, written once over the video services.
#pragma once

#include <cstdint>

namespace penspool {

/// A rectangle of the screen, 0-based and inclusive; low 8 bits used.
struct TextWindow {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};

/// Writes `text` at row, column in `attribute`. ESC and the next byte set
/// the attribute, line feed moves down a row, carriage return to column 0.
/// Nothing is written beyond column 79.
void write_text(std::int16_t row, std::int16_t column, const char* text, std::int16_t attribute);
/// Hides the cursor.
void hide_cursor();
/// Shows the cursor in its normal shape.
void normal_cursor();
/// Clears `window` to `attribute`, or with none the whole screen to 7; the
/// cursor goes to row 0, column 0.
void clear_window(const TextWindow* window, std::int16_t attribute);
/// The waiting key's code, or 0 when none is waiting.
std::uint16_t read_key_nowait();

/// While one lives, what the console draws is held back; when the
/// outermost ends, everything drawn meanwhile shows in one refresh (none
/// when nothing was drawn). Nothing that waits for a key may run inside one.
class HeldDrawing {
  public:
    HeldDrawing();
    ~HeldDrawing();
    HeldDrawing(const HeldDrawing&) = delete;
    HeldDrawing& operator=(const HeldDrawing&) = delete;
};

}  // namespace penspool
