// The status screen shown while a plot file is sent: banner, file name,
// percentage, help line, settings and four modem-line lamps, with the paused
// prompt and the small-paper question.
//
// The send path shows what it does through the operations below, which reach
// the installed status display: the status screen, unless a front end with no
// screen installs a display of its own (the CUPS backend reports to the print
// system instead). The pause belongs to the screen alone: only a key starts
// one.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "status/question.h"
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

/// What the plotter told a buffer query, for the screen.
enum class PlotterReport {
    ROOM,    ///< free room in its buffer, while sending
    HOLDS,   ///< bytes it still holds, while it draws the end of the file
    SILENT,  ///< it does not answer
};

/// What a status display does at each step of the send path.
struct StatusDisplay {
    void (*draw)();      ///< a file begins
    void (*progress)();  ///< a chunk of the file went out
    void (*lamps)();     ///< before a byte, and after every wait that found none
    void (*lineHeld)();  ///< the line refused bytes
    void (*plotterReport)(PlotterReport report, std::int32_t bytes);  ///< a buffer query's answer
    Answer (*confirm_small_paper)();  ///< YES: go on with small paper
    void (*clear)();                  ///< the file has ended
};

/// The status screen, the display in place until another is installed.
const StatusDisplay& status_screen_display();
/// Makes `display` the one the operations below reach; returns the previous one.
const StatusDisplay& install_status_display(const StatusDisplay& display);

/// The name of `parity` (0 to 2) as the screen shows it; empty for others.
FixedText<10> parity_name(std::int16_t parity);
/// The name of `handshake` (0 to 3) from the message table; empty for others.
const char* handshake_name(std::int16_t handshake);
/// The settings lines as the screen shows them for `settings`.
SettingsLines compose_settings_lines(const PlotSettings& settings);
/// Clears the screen and draws every element but the lamps and percentage.
void draw_status_screen();
/// Shows bytesSent as a percentage of fileSize at row 10, column 48, and
/// below it the bytes sent of the total, the rate and the time left, that
/// row no more than a few times a second.
void show_progress();
/// The line refused bytes. Once it has not moved for a second, the
/// time-left row says what holds it (CTS or DSR off under modem control,
/// else the plotter's XOFF) beside the time left, for a second at least.
void show_line_held();

/// Shows `report` (with its count of `bytes`) on the plotter's row, 16.
void show_plotter_report(PlotterReport report, std::int32_t bytes);
/// Redraws each modem lamp whose state changed since it was last drawn.
void show_modem_lamps();
/// Shows the paused prompt and waits for a key with a character code; the
/// time-left row says paused meanwhile, and the rate leaves the pause out.
void pause_until_key();
/// Asks whether to go on with paper that is too small: YES, NO, or NONE
/// when nobody answered (the end of input without a screen).
Answer confirm_small_paper();
/// Clears the whole screen and shows the cursor; the user's screen returns.
void clear_status_screen();
/// Writes `text` centred in `width` columns from `column`.
void show_centred(std::int16_t width, std::int16_t row, std::int16_t column, std::int16_t attribute,
                  const char* text);
/// Sets the lamp states back to not yet drawn, as at program start (tests).
void reset_status_screen();

/// Seconds on a monotonic clock, as the screen's timing reads them.
using StatusClock = double (*)();
/// Makes `clock` the one the screen's timing reads; returns the previous one
/// (tests).
StatusClock install_status_clock(StatusClock clock);

}  // namespace penspool
