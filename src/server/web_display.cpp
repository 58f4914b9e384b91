#include "server/web_display.h"

#include "core/messages.h"
#include "link/serial_kit.h"
#include "transmit/send_session.h"

namespace penspool::server {
namespace {

PrinterStatus& status_of(void* context) {
    return *static_cast<PrinterStatus*>(context);
}

double seconds_now(const SendSession& session) {
    return seconds_of(monotonic_now(session));
}

void file_moved(void* context, const SendSession& session) {
    const PlotFileState& file = session.file;
    status_of(context).bytes_sent(file.bytesSent, file.fileSize > 0 ? file.fileSize : -1,
                                  seconds_now(session));
}

LampState lamp(std::int16_t line) {
    return line != 0 ? LampState::ON : LampState::OFF;
}

void read_lamps(void* context, const SendSession& session) {
    const KitInstance& kit = session.link.kit;
    const std::int16_t port = session.settings.port;
    Lamps lamps = {lamp(kit_dtr(kit, port, 2)), lamp(kit_dsr(kit, port)), lamp(kit_cts(kit, port)),
                   lamp(kit_cd(kit, port))};
    status_of(context).lamps_read(lamps);
}

// The kit does not say why it refused: under modem control a line that is
// off holds it, otherwise the plotter's XOFF does.
void line_refused(void* context, const SendSession& session) {
    const PlotSettings& settings = session.settings;
    const KitInstance& kit = session.link.kit;
    LineHold hold = LineHold::XOFF;
    int slot = MSG_HELD_BY_XOFF;
    if (settings.modemControl != 0) {
        if (kit_cts(kit, settings.port) == 0) {
            hold = LineHold::MODEM_LINES;
            slot = MSG_WAITING_FOR_CTS;
        } else if (kit_dsr(kit, settings.port) == 0) {
            hold = LineHold::MODEM_LINES;
            slot = MSG_WAITING_FOR_DSR;
        }
    }
    status_of(context).line_refused(hold, message_text(slot), seconds_now(session));
}

void plotter_report(void* context, const SendSession&, PlotterReport report, std::int32_t bytes) {
    const int slot = report == PlotterReport::ROOM    ? MSG_PLOTTER_ROOM
                     : report == PlotterReport::HOLDS ? MSG_PLOTTER_HOLDS
                                                      : MSG_PLOTTER_SILENT;
    const std::string text = render_message(slot, {long{bytes}});
    PrinterStatus& status = status_of(context);
    status.plotter_answered(text);
    if (report == PlotterReport::SILENT)
        status.line_held(LineHold::NO_ANSWER, text);
    else if (status.snapshot().hold == LineHold::NO_ANSWER)
        status.line_held(LineHold::NONE, "");
}

void file_ended(void* context, const SendSession&) {
    status_of(context).line_held(LineHold::NONE, "");
}

void go_on(void*, const SendSession&) {}

// Asks on the page and waits; a cancel of the job, which reaches the
// session, is a no, so the send stops.
Answer ask_on_page(PageQuestion& question, const char* prompt, const SendSession& session) {
    const CancelRequest& cancel = session.cancel;
    PageQuestion::Outcome outcome = question.ask(prompt, [&cancel] { return cancel.made.load(); });
    return outcome == PageQuestion::Outcome::YES ? Answer::YES : Answer::NO;
}

Answer ask_about_paper(void* context, const SendSession& session) {
    return ask_on_page(status_of(context).paper_question(), SMALL_PAPER_QUESTION, session);
}

Answer ask_for_pen(void* context, const SendSession& session, const char* prompt) {
    return ask_on_page(status_of(context).pen_change(), prompt, session);
}

}  // namespace

StatusDisplay web_status_display(PrinterStatus& status) {
    return {
        .draw = file_moved,
        .progress = file_moved,
        .lamps = read_lamps,
        .lineHeld = line_refused,
        .plotterReport = plotter_report,
        .pause = go_on,
        .confirm_small_paper = ask_about_paper,
        .clear = file_ended,
        .penChange = ask_for_pen,
        .context = &status,
    };
}

}  // namespace penspool::server
