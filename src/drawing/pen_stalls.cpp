#include "drawing/pen_stalls.h"

#include <string>

namespace penspool {

namespace {

// Never-selected stalls (0) come first, and of equals the lowest stall.
std::int16_t least_recent_stall(const PenStalls& s) {
    std::int16_t chosen = 1;
    for (std::int16_t stall = 2; stall <= s.stallCount; ++stall)
        if (s.lastSelected[stall] < s.lastSelected[chosen])
            chosen = stall;
    return chosen;
}

}  // namespace

void start_pen_stalls(PenStalls& stalls, std::int16_t stallCount, bool takesSp0) {
    stalls = PenStalls{};
    stalls.stallCount = stallCount < 0 ? 0 : stallCount > MOST_STALLS ? MOST_STALLS : stallCount;
    stalls.takesSp0 = takesSp0;
    for (std::int16_t stall = 1; stall <= stalls.stallCount; ++stall)
        stalls.penInStall[stall] = stall;
}

std::int16_t stall_of_pen(const PenStalls& stalls, std::int16_t pen) {
    if (pen <= 0)
        return 0;
    for (std::int16_t stall = 1; stall <= stalls.stallCount; ++stall)
        if (stalls.penInStall[stall] == pen)
            return stall;
    return 0;
}

PenPlan plan_pen_selection(PenStalls& stalls, std::int16_t pen) {
    PenPlan plan;
    plan.pen = pen;
    if (stalls.stallCount == 0 || pen <= 0) {
        plan.stall = stalls.stallCount == 0 ? pen : 0;
        return plan;
    }
    std::int16_t stall = stall_of_pen(stalls, pen);
    if (stall == 0) {
        stall = least_recent_stall(stalls);
        stalls.penInStall[stall] = pen;
        plan.changeNeeded = true;
        plan.putAway = stalls.takesSp0 ? "SP0;" : "PU;";
    }
    stalls.lastSelected[stall] = ++stalls.selections;
    plan.stall = stall;
    if (stall != pen) {
        plan.rewrite = true;
        plan.replacement = "SP" + std::to_string(stall) + ";";
    }
    return plan;
}

bool may_be_pen_selection(const HpglReader& reader) {
    if (reader.summary.language == PlotLanguage::NOT_HPGL)
        return false;
    if (reader.place == HpglPlace::FIRST_LETTER)
        return reader.firstLetter == 'S';
    return reader.place == HpglPlace::PARAMETERS && reader.mnemonic == ('S' << 8 | 'P');
}

bool note_fixed_selection(PenStalls& stalls, std::int16_t pen) {
    if (stalls.stallCount == 0 || pen <= 0)
        return true;
    if (stall_of_pen(stalls, pen) != pen)
        return false;
    stalls.lastSelected[pen] = ++stalls.selections;
    return true;
}

}  // namespace penspool
