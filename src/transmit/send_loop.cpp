#include "transmit/send_loop.h"

#include <cstdint>
#include <cstring>

#include "core/current_file.h"
#include "core/settings.h"
#include "status/status_display.h"
#include "transmit/buffer_query.h"
#include "transmit/exchange.h"
#include "transmit/filter.h"
#include "transmit/pen_rewrite.h"
#include "transmit/plot_file.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

constexpr const char FRAME_HEAD[] = "DF;";
constexpr const char FRAME_ADVANCE[] = "FR;";
constexpr std::int16_t FRAME_HEAD_LENGTH = sizeof FRAME_HEAD - 1;

// Where "DF;" first starts in the chunk read as a text (up to a NUL byte or
// its end), or -1.
std::int16_t find_frame_head(const std::uint8_t* chunk, std::int16_t n) {
    const void* nul = std::memchr(chunk, '\0', static_cast<std::size_t>(n));
    auto length = nul != nullptr
                      ? static_cast<std::int16_t>(static_cast<const std::uint8_t*>(nul) - chunk)
                      : n;
    for (std::int16_t i = 0; i + FRAME_HEAD_LENGTH <= length; ++i) {
        if (std::memcmp(chunk + i, FRAME_HEAD, FRAME_HEAD_LENGTH) == 0)
            return i;
    }
    return -1;
}

// Drops the chunk's bytes up to and including the first ";" at or after
// `from`, reading on into later chunks when the command runs past this one.
// Returns the count left in the chunk: more than 0 to go on, 0 at the end of
// the file, negative on a read failure.
std::int16_t drop_through_semicolon(PlotFileState& file, std::uint8_t* chunk, std::int16_t n,
                                    std::int16_t from) {
    for (;;) {
        const void* found =
            from < n ? std::memchr(chunk + from, ';', static_cast<std::size_t>(n - from)) : nullptr;
        if (found != nullptr) {
            auto k = static_cast<std::int16_t>(static_cast<const std::uint8_t*>(found) - chunk + 1);
            n = static_cast<std::int16_t>(n - k);
            std::memmove(chunk, chunk + k, static_cast<std::size_t>(n));
            return n > 0 ? n : read_plot_chunk(file, chunk, CHUNK_SIZE);
        }
        n = read_plot_chunk(file, chunk, CHUNK_SIZE);
        if (n <= 0)
            return n;
        from = 0;
    }
}

// A repeat pass sends the frame advance in place of the file's head, up to
// and including the command after "DF;". Returns the chunk's count as
// drop_through_semicolon does, and the frame advance's send in `sent`.
std::int16_t cut_repeat_head(SendSession& session, std::uint8_t* chunk, std::int16_t n,
                             SendResult* sent) {
    std::int16_t head = n > 0 ? find_frame_head(chunk, n) : -1;
    if (head < 0)
        return n;
    feed_inserted_bytes(session, session.file.bytesRead - n + head);
    *sent = send_command(session, FRAME_ADVANCE);
    if (sent->end != SendEnd::DONE)
        return 0;
    return drop_through_semicolon(session.file, chunk, n,
                                  static_cast<std::int16_t>(head + FRAME_HEAD_LENGTH));
}

// A resumed file goes on from its first byte after the lead-in, which
// stands in the map where the file goes on.
SendResult go_to_resume_start(SendSession& session) {
    const ResumeFeed& feed = session.resume;
    if (feed.firstByte <= 0 && feed.leadIn.empty())
        return {};
    if (!seek_plot_file(session.file, feed.firstByte))
        return {SendEnd::INCOMPLETE, SHORTFALL_UNSAID};
    feed_inserted_bytes(session, feed.firstByte);
    return send_command(session, feed.leadIn.c_str());
}

// With buffer query a file is done once the plotter has drawn it, and an
// abort stops what it still holds.
SendResult finish_with_plotter(SendSession& session, SendResult outcome) {
    if (outcome.end == SendEnd::DONE || outcome.end == SendEnd::INCOMPLETE) {
        if (SendResult finished = await_plot_finished(session); finished.end != SendEnd::DONE)
            outcome = finished;
    }
    if (outcome.end == SendEnd::ABORTED)
        stop_plotter_drawing(session);
    return outcome;
}

// A pass that ended this way ends the file: no further pass is sent.
bool ends_the_file(SendResult pass) {
    return pass.end != SendEnd::DONE && pass.end != SendEnd::INCOMPLETE;
}

// bytesSent is a progress figure; held at the 32-bit limit for files beyond it.
void count_sent(SendSession& session, std::int16_t n) {
    std::int32_t& sent = session.file.bytesSent;
    sent = sent > INT32_MAX - n ? INT32_MAX : sent + n;
    session.totals.bytesSent += n;
}

}  // namespace

SendResult send_pass(SendSession& session, bool repeatPass) {
    PlotSettings& settings = session.settings;
    std::int16_t filterState = FILTER_SCAN;
    session.filter.matchIndex = 0;
    session.filter.repeatPass = repeatPass;
    start_pen_pass(session);
    std::uint8_t chunk[CHUNK_SIZE];
    if (!repeatPass) {
        if (SendResult resumed = go_to_resume_start(session); resumed.end != SendEnd::DONE)
            return resumed;
    }
    std::int16_t n = read_plot_chunk(session.file, chunk, CHUNK_SIZE);
    if (settings.longAxis != 0 && settings.framesLeft != 0) {
        --settings.framesLeft;
        SendResult sent;
        n = cut_repeat_head(session, chunk, n, &sent);
        if (sent.end != SendEnd::DONE)
            return sent;
    }
    while (n > 0) {
        SendResult result = pen_stage_bytes(session, chunk, n, &filterState);
        // A frame before the last ends with its drawing; the next pass
        // draws the next frame.
        if (result.end == SendEnd::PASS_ENDED)
            return {};
        if (result.end != SendEnd::DONE)
            return result;
        show_progress(session);
        keep_record_current(session);
        count_sent(session, n);
        n = read_plot_chunk(session.file, chunk, CHUNK_SIZE);
    }
    if (n < 0)
        return {SendEnd::INCOMPLETE, SHORTFALL_UNSAID};
    return pen_stage_end(session, &filterState);
}

namespace {

SendResult send_passes(SendSession& session) {
    const PlotSettings& settings = session.settings;
    SendResult outcome;
    std::int32_t frame = 1;
    for (bool repeatPass = false;; repeatPass = true) {
        start_resume_pass(session.resume.tracker, session.resume.copy, frame++);
        SendResult pass = send_pass(session, repeatPass);
        // What went out is not the file, nor would a further pass be.
        bool changed = !ends_the_file(pass) && plot_file_changed(session.file);
        rewind_plot_file(session.file);
        session.file.bytesSent = 0;
        if (changed) {
            outcome = {SendEnd::INCOMPLETE, SHORTFALL_CHANGED};
            break;
        }
        if (ends_the_file(pass)) {
            outcome = pass;
            break;
        }
        // A pass that cannot say why keeps the reason an earlier one gave.
        if (pass.end == SendEnd::INCOMPLETE &&
            (outcome.end != SendEnd::INCOMPLETE || pass.detail != SHORTFALL_UNSAID))
            outcome = pass;
        if (settings.longAxis == 0 || settings.framesLeft == 0)
            break;
    }
    session.filter.repeatPass = false;
    return outcome;
}

}  // namespace

SendResult send_file(SendSession& session) {
    SendResult begun = begin_plot_queries(session);
    SendResult outcome = begun.end == SendEnd::DONE ? send_passes(session) : begun;
    return buffer_query_chosen(session) ? finish_with_plotter(session, outcome) : outcome;
}

}  // namespace penspool
