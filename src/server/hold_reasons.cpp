#include "server/hold_reasons.h"

#include <functional>

#include "server/web_display.h"

namespace penspool::server {
namespace {

HoldReasons& reasons_of(void* context) {
    return *static_cast<HoldReasons*>(context);
}

// The framework knows a fixed set of reasons: a wait of the plotter's own
// shows as "other", and its text as the job's message.
pappl_preason_t reason_for(LineHold hold) {
    switch (hold) {
        case LineHold::NONE:
            return PAPPL_PREASON_NONE;
        case LineHold::NO_ANSWER:
            return PAPPL_PREASON_OFFLINE;
        case LineHold::XOFF:
        case LineHold::MODEM_LINES:
            break;
    }
    return PAPPL_PREASON_OTHER;
}

void show_hold(HoldReasons& reasons) {
    const StatusSnapshot now = reasons.status->snapshot();
    if (now.hold == reasons.hold)
        return;
    pappl_printer_t* printer = papplJobGetPrinter(reasons.job);
    papplPrinterSetReasons(printer, reason_for(now.hold), reason_for(reasons.hold));
    if (now.hold != LineHold::NONE)
        papplJobSetMessage(reasons.job, "Waiting: %s", now.holdText.c_str());
    reasons.hold = now.hold;
}

// Hands a step of the send on to the page's display.
template <auto Step, typename Result, typename... Args>
Result pass_on(void* context, const SendSession& session, Args... args) {
    HoldReasons& reasons = reasons_of(context);
    return (reasons.shown.*Step)(reasons.shown.context, session, args...);
}

// The same, then shows what holds the line, which the step may have changed.
template <auto Step, typename... Args>
void pass_on_and_show(void* context, const SendSession& session, Args... args) {
    pass_on<Step, void>(context, session, args...);
    show_hold(reasons_of(context));
}

// The framework's reasons know no pen and no question. A pen the job needs
// next and the plotter lacks is a marker supply that is not there, until
// somebody puts it in; paper too small for the drawing is paper needed,
// unless somebody says to plot anyway.
constexpr pappl_preason_t PEN_AWAITED = PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
constexpr pappl_preason_t PAPER_ASKED = PAPPL_PREASON_MEDIA_NEEDED;

// While a question waits on the page the printer shows `reason`, and the
// job's message and an event to the printer's subscribers the question.
Answer ask_shown(HoldReasons& reasons, pappl_preason_t reason, const char* prompt,
                 const std::function<Answer()>& ask) {
    pappl_printer_t* printer = papplJobGetPrinter(reasons.job);
    papplPrinterSetReasons(printer, reason, PAPPL_PREASON_NONE);
    papplJobSetMessage(reasons.job, "%s", prompt);
    papplSystemAddEvent(papplPrinterGetSystem(printer), printer, reasons.job,
                        PAPPL_EVENT_PRINTER_STATE_CHANGED, "%s", prompt);
    papplLogJob(reasons.job, PAPPL_LOGLEVEL_INFO, "Asked on the plotter's page: %s", prompt);
    Answer answer = ask();
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, reason);
    papplLogJob(reasons.job, PAPPL_LOGLEVEL_INFO, "Answered on the plotter's page: %s",
                answer == Answer::YES ? "go on" : "stop");
    if (answer == Answer::YES)
        papplJobSetMessage(reasons.job, "Drawing: %s", reasons.status->snapshot().summary.c_str());
    return answer;
}

Answer on_pen_change(void* context, const SendSession& session, const char* prompt) {
    HoldReasons& reasons = reasons_of(context);
    return ask_shown(reasons, PEN_AWAITED, prompt, [&] {
        return reasons.shown.penChange != nullptr
                   ? reasons.shown.penChange(reasons.shown.context, session, prompt)
                   : Answer::NONE;
    });
}

Answer on_small_paper(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    return ask_shown(reasons, PAPER_ASKED, SMALL_PAPER_QUESTION, [&] {
        return reasons.shown.confirm_small_paper(reasons.shown.context, session);
    });
}

// Progress comes with every chunk: only a hold that was shown is looked at.
void on_moved(void* context, const SendSession& session) {
    pass_on<&StatusDisplay::progress, void>(context, session);
    if (reasons_of(context).hold != LineHold::NONE)
        show_hold(reasons_of(context));
}

}  // namespace

StatusDisplay hold_reasons_display(HoldReasons& reasons) {
    return {
        .draw = pass_on<&StatusDisplay::draw, void>,
        .progress = on_moved,
        .lamps = pass_on<&StatusDisplay::lamps, void>,
        .lineHeld = pass_on_and_show<&StatusDisplay::lineHeld>,
        .plotterReport =
            pass_on_and_show<&StatusDisplay::plotterReport, PlotterReport, std::int32_t>,
        .pause = pass_on<&StatusDisplay::pause, void>,
        .confirm_small_paper = on_small_paper,
        .clear = pass_on_and_show<&StatusDisplay::clear>,
        .penChange = on_pen_change,
        .context = &reasons,
    };
}

void clear_hold_reasons(HoldReasons& reasons) {
    if (reasons.hold != LineHold::NONE)
        papplPrinterSetReasons(papplJobGetPrinter(reasons.job), PAPPL_PREASON_NONE,
                               reason_for(reasons.hold));
    reasons.hold = LineHold::NONE;
}

}  // namespace penspool::server
