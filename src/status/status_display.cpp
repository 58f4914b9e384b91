#include "status/status_display.h"

#include "status/status_screen.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

// A session that was given no display shows itself on the status screen.
const StatusDisplay& displayed(const SendSession& session) {
    return session.display != nullptr ? *session.display : status_screen_display();
}

}  // namespace

void draw_status_screen(const SendSession& session) {
    displayed(session).draw(displayed(session).context, session);
}
void show_progress(const SendSession& session) {
    displayed(session).progress(displayed(session).context, session);
}
void show_modem_lamps(const SendSession& session) {
    displayed(session).lamps(displayed(session).context, session);
}
void show_line_held(const SendSession& session) {
    displayed(session).lineHeld(displayed(session).context, session);
}
void show_plotter_report(const SendSession& session, PlotterReport report, std::int32_t bytes) {
    displayed(session).plotterReport(displayed(session).context, session, report, bytes);
}
void pause_until_key(const SendSession& session) {
    displayed(session).pause(displayed(session).context, session);
}
Answer confirm_small_paper(const SendSession& session) {
    return displayed(session).confirm_small_paper(displayed(session).context, session);
}
Answer ask_pen_change(const SendSession& session, const char* prompt) {
    const StatusDisplay& display = displayed(session);
    if (display.penChange == nullptr)
        return Answer::NONE;
    return display.penChange(display.context, session, prompt);
}
void clear_status_screen(const SendSession& session) {
    displayed(session).clear(displayed(session).context, session);
}

}  // namespace penspool
