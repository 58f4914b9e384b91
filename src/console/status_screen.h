// The status screen shown while a plot file is sent: banner, file name,
// percentage, help line, settings and four modem-line lamps, with the paused
// prompt and the small-paper question.
#pragma once

#include <cstdint>

namespace penspool {

/// Clears the screen and draws every element but the lamps and percentage.
void draw_status_screen();
/// Shows bytesSent as a percentage of fileSize at row 10, column 48.
void show_progress();
/// Redraws each modem lamp whose state changed since it was last drawn.
void show_modem_lamps();
/// Shows the paused prompt and waits for a key with a character code.
void pause_until_key();
/// Asks whether to go on with paper that is too small: 0 yes, 1 no.
std::int16_t confirm_small_paper();
/// Clears the whole screen and shows the cursor; the user's screen returns.
void clear_status_screen();
/// Writes `text` centred in `width` columns from `column`.
void show_centred(std::int16_t width, std::int16_t row, std::int16_t column,
                  std::int16_t attribute, const char* text);
/// Sets the lamp states back to not yet drawn, as at program start (tests).
void reset_status_screen();

}  // namespace penspool
