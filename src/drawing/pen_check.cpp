#include "drawing/pen_check.h"

#include <memory>

namespace penspool {

namespace {

std::string number(std::int64_t value) {
    return std::to_string(value);
}

std::string fixed_selection_reason(const PenCheck& check, const DrawingEvent& event) {
    std::string pen = number(event.pen);
    std::string text = "pen " + pen + " is selected by the \":\" flag of PE at offset " +
                       number(event.start) + ", ";
    std::int16_t stall = stall_of_pen(check.stalls, event.pen);
    if (stall == 0)
        text += "and no stall holds it";
    else
        text += "but it stands in stall " + number(stall) + ", not in stall " + pen;
    return text + " (PENS=" + number(check.stalls.stallCount) +
           "); only an SP instruction can be changed for another stall";
}

}  // namespace

void start_pen_check(PenCheck& check, const PenStalls& stalls) {
    check = PenCheck{};
    check.stalls = stalls;
}

void check_pen_event(PenCheck& check, const DrawingEvent& event) {
    if (event.kind != DrawingEventKind::PEN_SELECTED &&
        event.kind != DrawingEventKind::PEN_IN_POLYLINE)
        return;
    if (event.pen > 0)
        check.needed[static_cast<std::size_t>(event.pen)] = true;
    if (event.kind == DrawingEventKind::PEN_SELECTED) {
        if (plan_pen_selection(check.stalls, event.pen).changeNeeded)
            check.changes++;
        return;
    }
    // A refused selection leaves the stalls as they were.
    if (!note_fixed_selection(check.stalls, event.pen) && !check.refused) {
        check.refused = true;
        check.reason = fixed_selection_reason(check, event);
    }
}

void check_pen_event_observed(const DrawingEvent& event, void* context) {
    check_pen_event(*static_cast<PenCheck*>(context), event);
}

PenCheck check_pens(const std::uint8_t* bytes, std::size_t count, const PenStalls& stalls,
                    const ReaderSetup& setup) {
    PenCheck check;
    start_pen_check(check, stalls);
    auto reader = std::make_unique<HpglReader>();
    DrawingObserver observer{nullptr, check_pen_event_observed, &check};
    start_hpgl_reader(*reader, setup);
    feed_hpgl_reader(*reader, bytes, count, &observer);
    finish_hpgl_reader(*reader, &observer);
    return check;
}

std::string pens_needed_text(const PenCheck& check) {
    std::string list;
    std::string last;
    int pens = 0;
    for (std::size_t pen = 1; pen < check.needed.size(); ++pen) {
        if (!check.needed[pen])
            continue;
        if (!last.empty())
            list += (list.empty() ? "" : ", ") + last;
        last = number(static_cast<std::int64_t>(pen));
        pens++;
    }
    if (pens == 0)
        return "no pen";
    if (pens == 1)
        return "pen " + last;
    return "pens " + list + " and " + last;
}

std::string pen_change_text(const PenCheck& check) {
    if (check.changes == 0)
        return "";
    std::int16_t stalls = check.stalls.stallCount;
    return "the file needs " + pens_needed_text(check) + ", and the plotter holds " +
           number(stalls) +
           (stalls == 1 ? " pen (PENS=1)" : " pens (PENS=" + number(stalls) + ")") + ": " +
           number(check.changes) + (check.changes == 1 ? " pen change" : " pen changes") +
           " by hand";
}

}  // namespace penspool
