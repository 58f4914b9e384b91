#include "transmit/pen_rewrite.h"

#include <string>

#include "core/messages.h"
#include "core/settings.h"
#include "drawing/drawing_plan.h"
#include "status/status_display.h"
#include "transmit/buffer_query.h"
#include "transmit/exchange.h"
#include "transmit/filter.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

/// The most bytes handed to the filter at once.
constexpr std::size_t CHUNK_LIMIT = 80;

void keep_event(const DrawingEvent& event, void* context) {
    static_cast<std::vector<DrawingEvent>*>(context)->push_back(event);
}

// Hands the first `count` held bytes to the filter.
SendResult release_held(SendSession& session, std::size_t count, std::int16_t* filterState) {
    PenRewriteState& pens = session.pens;
    std::size_t done = 0;
    while (done < count) {
        std::size_t part = count - done < CHUNK_LIMIT ? count - done : CHUNK_LIMIT;
        if (SendResult result = filter_bytes(session, pens.held.data() + done,
                                             static_cast<std::int16_t>(part), filterState);
            result.end != SendEnd::DONE)
            return result;
        done += part;
    }
    pens.held.erase(pens.held.begin(), pens.held.begin() + static_cast<std::ptrdiff_t>(count));
    pens.heldStart += static_cast<std::int64_t>(count);
    return {};
}

// The plotter puts its pen back, and once it has stopped (where the buffer
// query can tell) the user is asked to put the pen in its stall.
SendResult change_pen(SendSession& session, const PenPlan& plan) {
    if (SendResult sent = send_command(session, plan.putAway.c_str()); sent.end != SendEnd::DONE)
        return sent;
    int slot = MSG_PEN_CHANGE_WHEN_STOPPED;
    if (buffer_query_chosen(session)) {
        if (SendResult drawn = await_buffer_empty(session); drawn.end != SendEnd::DONE)
            return drawn;
        slot = MSG_PEN_CHANGE;
    }
    std::string prompt = render_message(slot, {long{plan.pen}, long{plan.stall}});
    switch (ask_pen_change(session, prompt.c_str())) {
        case Answer::YES:
            return {};
        case Answer::NO:
            session.exchange.aborted = 1;
            return {SendEnd::ABORTED};
        default:
            return {SendEnd::UNANSWERED};
    }
}

// An SP instruction the reader reported: the bytes before it go on, then
// the instruction as it stands or as the stalls have it.
SendResult select_pen(SendSession& session, const DrawingEvent& event, std::int16_t* filterState) {
    PenRewriteState& pens = session.pens;
    // A change the user did not make leaves the stalls as they were.
    const PenStalls before = pens.stalls;
    PenPlan plan = plan_pen_selection(pens.stalls, event.pen);
    // Bytes that went on before the reader knew them cannot be taken back.
    if ((!plan.rewrite && !plan.changeNeeded) || event.start < pens.heldStart ||
        event.end > pens.heldStart + static_cast<std::int64_t>(pens.held.size()))
        return {};
    if (SendResult sent = release_held(
            session, static_cast<std::size_t>(event.start - pens.heldStart), filterState);
        sent.end != SendEnd::DONE)
        return sent;
    if (plan.changeNeeded) {
        if (SendResult changed = change_pen(session, plan); changed.end != SendEnd::DONE) {
            pens.stalls = before;
            return changed;
        }
    }
    // A pen put in its own stall is selected as the file has it.
    if (!plan.rewrite)
        return {};
    const std::string replacement(plan.replacement.c_str());
    auto bytes = reinterpret_cast<const std::uint8_t*>(replacement.data());
    if (SendResult sent = filter_bytes(session, bytes,
                                       static_cast<std::int16_t>(replacement.size()), filterState);
        sent.end != SendEnd::DONE)
        return sent;
    auto replaced = static_cast<std::ptrdiff_t>(event.end - event.start);
    pens.held.erase(pens.held.begin(), pens.held.begin() + replaced);
    pens.heldStart = event.end;
    return {};
}

SendResult act_on_events(SendSession& session, std::int16_t* filterState) {
    PenRewriteState& pens = session.pens;
    for (const DrawingEvent& event : pens.events) {
        if (event.kind == DrawingEventKind::PEN_SELECTED) {
            if (SendResult result = select_pen(session, event, filterState);
                result.end != SendEnd::DONE)
                return result;
        } else if (event.kind == DrawingEventKind::PEN_IN_POLYLINE) {
            // The file was checked before it was sent: the pen is in its stall.
            note_fixed_selection(pens.stalls, event.pen);
        }
    }
    pens.events.clear();
    return {};
}

}  // namespace

void start_run_pens(SendSession& session) {
    PenRewriteState& pens = session.pens;
    if (pens.started)
        return;
    start_run_pen_stalls(pens.stalls, session.settings);
    pens.started = true;
}

bool pens_rewritten(const SendSession& session) {
    return session.pens.stalls.stallCount > 0;
}

void start_pen_pass(SendSession& session) {
    PenRewriteState& pens = session.pens;
    pens.held.clear();
    pens.events.clear();
    pens.heldStart = 0;
    if (!pens_rewritten(session))
        return;
    if (!pens.reader)
        pens.reader = std::make_unique<HpglReader>();
    start_hpgl_reader(*pens.reader, reader_setup(session.settings));
}

SendResult pen_stage_bytes(SendSession& session, const std::uint8_t* bytes, std::int16_t n,
                           std::int16_t* filterState) {
    if (!pens_rewritten(session) || !session.pens.reader)
        return filter_bytes(session, bytes, n, filterState);
    PenRewriteState& pens = session.pens;
    DrawingObserver observer{nullptr, keep_event, &pens.events};
    // Bytes known to go on as they are wait here until the chunk's end, so
    // that they reach the filter in runs.
    std::size_t ready = 0;
    for (std::int16_t i = 0; i < n; ++i) {
        pens.held.push_back(bytes[i]);
        feed_hpgl_reader(*pens.reader, bytes + i, 1, &observer);
        if (!pens.events.empty()) {
            if (SendResult result = act_on_events(session, filterState);
                result.end != SendEnd::DONE)
                return result;
            ready = 0;
        }
        if (!may_be_pen_selection(*pens.reader))
            ready = pens.held.size();
    }
    return release_held(session, ready, filterState);
}

SendResult pen_stage_end(SendSession& session, std::int16_t* filterState) {
    PenRewriteState& pens = session.pens;
    if (pens_rewritten(session) && pens.reader) {
        DrawingObserver observer{nullptr, keep_event, &pens.events};
        finish_hpgl_reader(*pens.reader, &observer);
        if (SendResult result = act_on_events(session, filterState); result.end != SendEnd::DONE)
            return result;
        if (SendResult result = release_held(session, pens.held.size(), filterState);
            result.end != SendEnd::DONE)
            return result;
    }
    return filter_end(session, filterState);
}

}  // namespace penspool
