// The status display: what the send path shows of a file while it goes out.
//
// The send path calls the operations below, which reach the display of the
// send session: the status screen, unless the front end gave the session a
// display of its own (the CUPS backend reports to the print system instead).
#pragma once

#include <cstdint>

#include "status/question.h"

namespace penspool {

struct SendSession;

/// What the plotter told a buffer query, for the display.
enum class PlotterReport {
    ROOM,    ///< free room in its buffer, while sending
    HOLDS,   ///< bytes it still holds, while it draws the end of the file
    SILENT,  ///< it does not answer
};

/// What a status display does at each step of the send path, for the send
/// of `session`, whose settings, file and link it shows; `context` is the
/// display's own state (null where it keeps none).
struct StatusDisplay {
    void (*draw)(void* context, const SendSession& session);      ///< a file begins
    void (*progress)(void* context, const SendSession& session);  ///< a chunk of the file went out
    /// Before a byte, and after every wait that found none.
    void (*lamps)(void* context, const SendSession& session);
    void (*lineHeld)(void* context, const SendSession& session);  ///< the line refused bytes
    /// A buffer query's answer.
    void (*plotterReport)(void* context, const SendSession& session, PlotterReport report,
                          std::int32_t bytes);
    /// The pause key came: returns when the file goes on.
    void (*pause)(void* context, const SendSession& session);
    /// YES: go on with small paper.
    Answer (*confirm_small_paper)(void* context, const SendSession& session);
    void (*clear)(void* context, const SendSession& session);  ///< the file has ended
    /// Shows `prompt` (put a pen in a stall) and waits: YES to go on, NO
    /// when the user stops the file, NONE when nobody can answer. Null: a
    /// display that cannot ask, as NONE.
    Answer (*penChange)(void* context, const SendSession& session, const char* prompt) = nullptr;
    void* context = nullptr;
};

/// A file begins: the display shows it from the start.
void draw_status_screen(const SendSession& session);
/// A chunk of the file went out: the display shows how much of it is sent.
void show_progress(const SendSession& session);
/// The line refused bytes: the display tells of a wait that lasts.
void show_line_held(const SendSession& session);
/// Shows `report` (with its count of `bytes`) of the plotter.
void show_plotter_report(const SendSession& session, PlotterReport report, std::int32_t bytes);
/// Shows the modem lines as they are now.
void show_modem_lamps(const SendSession& session);
/// The pause key came; returns once the file is to go on.
void pause_until_key(const SendSession& session);
/// Asks whether to go on with paper that is too small: YES, NO, or NONE
/// when nobody answered (the end of input without a screen).
Answer confirm_small_paper(const SendSession& session);
/// Asks for a pen change with `prompt`: YES go on, NO stop the file, NONE
/// nobody answered.
Answer ask_pen_change(const SendSession& session, const char* prompt);
/// The file has ended: the display lets go of what it showed of it.
void clear_status_screen(const SendSession& session);

}  // namespace penspool
