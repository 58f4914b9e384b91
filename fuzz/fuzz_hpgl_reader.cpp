// The HP-GL reader: the input is a plot file. It is read whole, then again
// split at a point the first byte chooses, then again a byte at a time, and
// each reading must find the same drawing: the reader keeps its place across
// any split. Every move stays finite, and nothing outside HP-GL is drawn.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "drawing/hpgl_reader.h"
#include "drawing/plot_time.h"
#include "harness.h"

using namespace penspool;

namespace {

struct Tally {
    PlotTimer timer;
    std::size_t moves = 0;
    std::size_t events = 0;
};

void on_move(const PenMove& move, void* context) {
    auto* tally = static_cast<Tally*>(context);
    fuzz_check(std::isfinite(move.to.x) && std::isfinite(move.to.y), "every move is finite");
    tally->moves++;
    time_move(tally->timer, move);
}

void on_event(const DrawingEvent& event, void* context) {
    fuzz_check(event.start <= event.end, "an event's bytes run forwards");
    static_cast<Tally*>(context)->events++;
}

struct Reading {
    HpglReader reader;
    Tally tally;
};

// Feeds `data` in pieces of `piece` bytes (0: whole).
void read_in_pieces(Reading& r, const std::uint8_t* data, std::size_t size, std::size_t piece) {
    DrawingObserver observer{on_move, on_event, &r.tally};
    start_hpgl_reader(r.reader);
    if (piece == 0)
        piece = size;
    for (std::size_t at = 0; at < size; at += piece)
        feed_hpgl_reader(r.reader, data + at, size - at < piece ? size - at : piece, &observer);
    finish_hpgl_reader(r.reader, &observer);
}

void check_same(const Reading& a, const Reading& b) {
    const DrawingSummary& x = a.reader.summary;
    const DrawingSummary& y = b.reader.summary;
    fuzz_check(x.language == y.language, "the language does not depend on the split");
    fuzz_check(a.tally.moves == b.tally.moves, "the moves do not depend on the split");
    fuzz_check(a.tally.events == b.tally.events, "the events do not depend on the split");
    fuzz_check(x.penLifts == y.penLifts, "the pen lifts do not depend on the split");
    fuzz_check(a.tally.timer.seconds == b.tally.timer.seconds,
               "the plot time does not depend on the split");
}

Reading whole;
Reading split;
Reading single;

void read(const std::uint8_t* data, std::size_t size) {
    read_in_pieces(whole, data, size, 0);
    read_in_pieces(split, data, size, size > 0 ? 1 + data[0] % 97 : 0);
    read_in_pieces(single, data, size, 1);
    check_same(whole, split);
    check_same(whole, single);
    fuzz_check(std::isfinite(whole.tally.timer.seconds) && whole.tally.timer.seconds >= 0,
               "the plot time is a time");
    if (whole.reader.summary.language == PlotLanguage::NOT_HPGL)
        fuzz_check(!whole.reader.summary.hasExtent || whole.tally.moves > 0,
                   "a file found not to be HP-GL draws only what came before");
}

}  // namespace

PENSPOOL_FUZZ_TARGET(read, no_setup)
