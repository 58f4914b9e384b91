// The status screen shown while a plot file is sent: banner, file name,
// percentage, help line, settings and four modem-line lamps, with the paused
// prompt and the small-paper question.
//
// It is the status display (status_display.h) of a send session that names
// no other, and does this at each step of the send path:
//   draw       clears the screen and draws every element but the lamps and
//              percentage;
//   progress   shows bytesSent as a percentage of fileSize at row 10, column
//              48, and below it the bytes sent of the total, the rate and the
//              time left, that row no more than a few times a second;
//   lineHeld   once the line has not moved for a second, the time-left row
//              says what holds it (CTS or DSR off under modem control, else
//              the plotter's XOFF) beside the time left, for a second at least;
//   plotterReport  shows the report on the plotter's row, 16;
//   lamps      redraws each modem lamp whose state changed since it was last
//              drawn;
//   pause      shows the paused prompt and waits for a key with a character
//              code; the time-left row says paused meanwhile, and the rate
//              leaves the pause out;
//   confirm_small_paper  asks on the screen, or without one on the standard
//              streams;
//   clear      clears the whole screen and shows the cursor; the user's
//              screen returns.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "status/status_display.h"
#include "support/fixed_text.h"

namespace penspool {

/// A line of the status screen: composed in 89 characters and a terminator.
using StatusLine = FixedText<90>;

/// The three settings lines at the foot of the screen.
struct SettingsLines {
    StatusLine config;     ///< the configuration file in use, or "NONE"
    StatusLine port;       ///< port, speed, parity, data and stop bits
    StatusLine handshake;  ///< handshake, with no modem control and the delay
};

/// The status screen as a status display.
const StatusDisplay& status_screen_display();

/// The name of `parity` (0 to 2) as the screen shows it; empty for others.
FixedText<10> parity_name(std::int16_t parity);
/// The name of `handshake` (0 to 3) from the message table; empty for others.
const char* handshake_name(std::int16_t handshake);
/// The settings lines as the screen shows them for `settings`.
SettingsLines compose_settings_lines(const PlotSettings& settings);
/// Writes `text` centred in `width` columns from `column`.
void show_centred(std::int16_t width, std::int16_t row, std::int16_t column, std::int16_t attribute,
                  const char* text);
/// Sets the lamp states back to not yet drawn, as at program start (tests).
void reset_status_screen();
/// A note on the file being sent (a resumed start, a record not written):
/// a line of the status screen, or a line on standard error without one.
void show_screen_note(const char* text);

}  // namespace penspool
