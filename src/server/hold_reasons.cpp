#include "server/hold_reasons.h"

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

void on_moved(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    reasons.shown.progress(reasons.shown.context, session);
    if (reasons.hold != LineHold::NONE)
        show_hold(reasons);
}

void on_draw(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    reasons.shown.draw(reasons.shown.context, session);
}

void on_lamps(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    reasons.shown.lamps(reasons.shown.context, session);
}

void on_held(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    reasons.shown.lineHeld(reasons.shown.context, session);
    show_hold(reasons);
}

void on_report(void* context, const SendSession& session, PlotterReport report,
               std::int32_t bytes) {
    HoldReasons& reasons = reasons_of(context);
    reasons.shown.plotterReport(reasons.shown.context, session, report, bytes);
    show_hold(reasons);
}

void on_pause(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    reasons.shown.pause(reasons.shown.context, session);
}

Answer on_small_paper(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    return reasons.shown.confirm_small_paper(reasons.shown.context, session);
}

void on_clear(void* context, const SendSession& session) {
    HoldReasons& reasons = reasons_of(context);
    reasons.shown.clear(reasons.shown.context, session);
    show_hold(reasons);
}

}  // namespace

StatusDisplay hold_reasons_display(HoldReasons& reasons) {
    return {
        .draw = on_draw,
        .progress = on_moved,
        .lamps = on_lamps,
        .lineHeld = on_held,
        .plotterReport = on_report,
        .pause = on_pause,
        .confirm_small_paper = on_small_paper,
        .clear = on_clear,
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
