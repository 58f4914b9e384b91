#include "drawing/time_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace penspool {
namespace {

const MotionFigures FIGURES{38.1, 38.1, 2, 0.05, 2};

// The exact drawing held by the first `queries[i]` bytes (ascending), taken
// move by move as the reader gives them, beside the profile of the same read.
struct ExactReading {
    TimeProfile profile;
    PlotTimer timer{FIGURES};
    std::vector<std::int64_t> queries;
    std::vector<double> exact;
    double longestMove = 0;  ///< the most seconds one byte completes
    std::int64_t lastByte = -1;
    double atLastByte = 0;
};

void on_move(const PenMove& move, void* context) {
    auto* r = static_cast<ExactReading*>(context);
    double before = r->timer.seconds;
    // Queries that end before this move's byte do not hold it.
    while (r->exact.size() < r->queries.size() && r->queries[r->exact.size()] <= move.offset)
        r->exact.push_back(before);
    if (move.offset != r->lastByte) {
        r->lastByte = move.offset;
        r->atLastByte = before;
    }
    time_move(r->timer, move);
    r->longestMove = std::max(r->longestMove, r->timer.seconds - r->atLastByte);
    profile_move(r->profile, move);
}

// Reads `chunks()` (called until it gives "") in pieces, as a file streams.
template <typename Chunks>
std::unique_ptr<ExactReading> read_exactly(Chunks chunks, std::int64_t size, std::size_t capacity,
                                           std::size_t queryCount) {
    auto r = std::make_unique<ExactReading>();
    start_time_profile(r->profile, FIGURES, capacity);
    for (std::size_t i = 0; i <= queryCount; ++i)
        r->queries.push_back(static_cast<std::int64_t>(i) * size /
                             static_cast<std::int64_t>(queryCount));
    auto reader = std::make_unique<HpglReader>();
    start_hpgl_reader(*reader);
    DrawingObserver observer{on_move, nullptr, r.get()};
    for (std::string chunk = chunks(); !chunk.empty(); chunk = chunks())
        feed_hpgl_reader(*reader, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(),
                         &observer);
    finish_hpgl_reader(*reader, &observer);
    finish_time_profile(r->profile, size);
    r->exact.resize(r->queries.size(), r->timer.seconds);
    return r;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expect_points_run_forwards(const TimeProfile& p) {
    for (std::size_t i = 1; i < p.count; ++i) {
        EXPECT_GT(p.points[i].bytes, p.points[i - 1].bytes) << "point " << i;
        EXPECT_GE(p.points[i].seconds, p.points[i - 1].seconds) << "point " << i;
    }
}

// The checks every profile passes: it rises, it is exact at both ends, and
// it is off the exact drawing by no more than `bound` seconds anywhere.
void expect_profile_holds(const ExactReading& r, double bound) {
    const TimeProfile& p = r.profile;
    ASSERT_TRUE(p.finished);
    EXPECT_LE(p.count, p.capacity);
    expect_points_run_forwards(p);
    EXPECT_NEAR(p.totalSeconds, r.timer.seconds, 1e-9);
    EXPECT_EQ(seconds_drawn(p, 0), 0);
    EXPECT_EQ(seconds_left(p, 0), p.totalSeconds);
    EXPECT_EQ(seconds_drawn(p, p.totalBytes), p.totalSeconds);
    EXPECT_EQ(seconds_left(p, p.totalBytes), 0);
    double previous = 0;
    double worst = 0;
    for (std::size_t i = 0; i < r.queries.size(); ++i) {
        double drawn = seconds_drawn(p, r.queries[i]);
        EXPECT_GE(drawn, previous) << "at byte " << r.queries[i];
        previous = drawn;
        worst = std::max(worst, std::fabs(drawn - r.exact[i]));
    }
    EXPECT_LE(worst, bound) << "of " << p.totalSeconds << " s";
}

TEST(TimeProfile, FollowsTheDrawingOfRealFiles) {
    const char* files[] = {
        "tests/data/hp2xx/acad.hp",
        "tests/data/hp2xx/inter.hp",
        "tests/data/hp2xx/colour_bands.plt",
        "tests/data/hp2xx/fill.plt",
        "tests/data/hp2xx/arcs.hp",
        "tests/data/hp2xx/win_1.hp",
        "examples/rosette.plt",
        "examples/stairs.plt",
    };
    for (const char* name : files) {
        for (std::size_t capacity : {PROFILE_POINTS, std::size_t{8}}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(capacity) + " points");
            std::string text = file_text(std::string(PENSPOOL_SOURCE_DIR) + "/" + name);
            ASSERT_FALSE(text.empty());
            // In pieces of 1000 bytes, and every byte a query.
            std::size_t at = 0;
            auto chunks = [&] {
                std::string piece = text.substr(std::min(at, text.size()), 1000);
                at += 1000;
                return piece;
            };
            auto size = static_cast<std::int64_t>(text.size());
            auto r = read_exactly(chunks, size, capacity, text.size());
            ASSERT_GT(r->timer.seconds, 0);
            expect_profile_holds(*r, 2 * r->profile.secondStep + r->longestMove + 1e-9);
        }
    }
}

// 40 MB of drawing: short strokes of text in the first half, long lines in
// the second, so that the time is nowhere near in proportion to the bytes.
TEST(TimeProfile, AHugeFileFitsTheSameTable) {
    const std::string shortStroke = "PU100,100;PD110,100;";  // 20 bytes
    const std::string longLine = "PU0,0;PD10000,0;PU0,0;";   // 22 bytes
    const std::int64_t half = 20'000'000;
    std::int64_t produced = 0;
    auto chunks = [&] {
        std::string piece;
        const std::string& unit = produced < half ? shortStroke : longLine;
        std::int64_t limit = produced < half ? half : 2 * half;
        while (piece.size() < 65536 && produced + static_cast<std::int64_t>(unit.size()) <= limit) {
            piece += unit;
            produced += static_cast<std::int64_t>(unit.size());
        }
        return piece;
    };
    std::int64_t size = half + (half / 22) * 22;
    auto r = read_exactly(chunks, size, PROFILE_POINTS, 1000);
    ASSERT_EQ(produced, size);
    EXPECT_GT(r->profile.secondStep, 1) << "the table was thinned to fit";
    expect_profile_holds(*r, 0.01 * r->timer.seconds);
    // Half the bytes hold far less than half the time.
    EXPECT_LT(seconds_drawn(r->profile, half), 0.2 * r->profile.totalSeconds);
}

TEST(TimeProfile, AFileWithoutDrawingTakesNoTime) {
    TimeProfile profile;
    start_time_profile(profile, FIGURES);
    finish_time_profile(profile, 0);
    EXPECT_EQ(seconds_left(profile, 0), 0);
    expect_points_run_forwards(profile);
    start_time_profile(profile, FIGURES);
    finish_time_profile(profile, 500);
    EXPECT_EQ(seconds_drawn(profile, 250), 0);
    EXPECT_EQ(seconds_left(profile, 250), 0);
}

TEST(TimeProfile, CorrectsTheTimeLeftByThePaceOnceEnoughIsDrawn) {
    struct Case {
        const char* what;
        double done, elapsed, left;
    };
    const double estimate = 100;
    const double halfTrusted = (PACE_FIRST_SECONDS + PACE_TRUSTED_SECONDS) / 2;
    const std::vector<Case> cases = {
        {"nothing drawn yet", 0, 0, 100},
        {"too little drawn to tell", PACE_FIRST_SECONDS, 3 * PACE_FIRST_SECONDS, 100},
        {"half trusted", halfTrusted, 2 * halfTrusted, 150},
        {"twice as slow", PACE_TRUSTED_SECONDS, 2 * PACE_TRUSTED_SECONDS, 200},
        {"twice as fast, long after", 10 * PACE_TRUSTED_SECONDS, 5 * PACE_TRUSTED_SECONDS, 50},
        {"a pace no plotter keeps", PACE_TRUSTED_SECONDS, 100 * PACE_TRUSTED_SECONDS,
         100 * PACE_LIMIT},
        {"no time measured", PACE_TRUSTED_SECONDS, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(paced_seconds_left(estimate, c.done, c.elapsed), c.left, 1e-9);
    }
}

}  // namespace
}  // namespace penspool
