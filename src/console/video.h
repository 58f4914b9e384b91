// Video and keyboard services: what the console primitives need of a text
// screen and a keyboard. The terminal backend draws with ncurses on /dev/tty
// in the alternate screen; the in-memory backend (src/testing) keeps a grid
// of cells and a scripted key queue. Callers use only the video_* functions,
// which reach the installed backend.
//
// Drawing is batched: put_cell, clear_rect and the cursor calls change the
// backend's picture of the screen, and flush shows what changed. The
// terminal session starts on the first character drawn and release hands the
// terminal back; a later drawing call takes it again.
//
// Cells hold one byte and a PC attribute byte (bits 0-3 foreground, 4-6
// background, 7 blink). Key codes carry the scan code in the high byte and
// the character code in the low byte (0 for keys without a character).
#pragma once

#include <cstdint>

namespace penspool {

enum class CursorShape { HIDDEN, NORMAL };

/// Every backend keeps a screen of this many rows and columns.
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;

/// One cell of the screen: a byte and its attribute.
struct ScreenCell {
    unsigned char ch = ' ';
    std::uint8_t attribute = 7;
    bool operator==(const ScreenCell&) const = default;
};

/// The operations of one video backend.
struct VideoServices {
    void (*put_cell)(int row, int column, unsigned char ch, std::uint8_t attribute);
    void (*set_cursor)(int row, int column);
    void (*set_cursor_shape)(CursorShape shape);
    void (*clear_rect)(int top, int left, int bottom, int right, std::uint8_t attribute);
    void (*screen_size)(int* rows, int* columns);
    bool (*key_waiting)();
    std::uint16_t (*read_key)();
    /// Hands the terminal back as it was before the screen was first used.
    void (*release)();
    /// Shows on the terminal what was drawn since the last flush.
    void (*flush)();
    /// Waits up to `milliseconds` for a key; returns at once when one waits.
    void (*wait_for_key)(int milliseconds);
    /// True when there is a screen and a keyboard to talk to.
    bool (*has_screen)();
    /// A descriptor that is readable once a key may have come, so a wait can
    /// watch the keyboard beside other descriptors; -1 when there is none.
    int (*key_descriptor)();
};

/// The ncurses backend; without a usable terminal every operation does
/// nothing and no key is ever waiting.
const VideoServices& terminal_video_services();
/// Makes `services` the installed backend; returns the previous one. Until
/// one is installed there is no screen, as with no terminal.
const VideoServices& install_video_services(const VideoServices& services);

/// Writes one character with an attribute at a cell.
void video_put_cell(int row, int column, unsigned char ch, std::uint8_t attribute);
/// Places the cursor.
void video_set_cursor(int row, int column);
/// Hides the cursor or shows it in its normal shape.
void video_set_cursor_shape(CursorShape shape);
/// Clears rows top-bottom, columns left-right (inclusive) to blanks.
void video_clear_rect(int top, int left, int bottom, int right, std::uint8_t attribute);
/// The screen size in rows and columns.
void video_screen_size(int* rows, int* columns);
/// True when a key is waiting; never waits.
bool video_key_waiting();
/// Takes the next key; 0 when none is waiting.
std::uint16_t video_read_key();
/// Gives the terminal back (leaves the alternate screen, shows the cursor).
void video_release();
/// Shows what was drawn since the last flush.
void video_flush();
/// Waits up to `milliseconds` for a key (sleeps that long without a screen).
void video_wait_for_key(int milliseconds);
/// True when there is a screen and a keyboard; false with no terminal.
bool video_has_screen();
/// A descriptor that is readable once a key may have come, for poll(); -1
/// when the backend has none. A key already taken in may not make it
/// readable: ask video_key_waiting before waiting on it.
int video_key_descriptor();

/// Puts the terminal back from a signal handler: the saved terminal
/// settings, the normal screen and a visible cursor. Async-signal-safe; does
/// nothing when the terminal session is not running.
void terminal_emergency_restore();

}  // namespace penspool
