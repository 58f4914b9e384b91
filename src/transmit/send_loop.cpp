#include "transmit/send_loop.h"

#include <cstdint>
#include <cstring>

#include "core/current_file.h"
#include "core/settings.h"
#include "status/status_display.h"
#include "transmit/buffer_query.h"
#include "transmit/exchange.h"
#include "transmit/filter.h"
#include "transmit/plot_file.h"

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
std::int16_t drop_through_semicolon(std::uint8_t* chunk, std::int16_t n, std::int16_t from) {
    for (;;) {
        const void* found =
            from < n ? std::memchr(chunk + from, ';', static_cast<std::size_t>(n - from)) : nullptr;
        if (found != nullptr) {
            auto k = static_cast<std::int16_t>(static_cast<const std::uint8_t*>(found) - chunk + 1);
            n = static_cast<std::int16_t>(n - k);
            std::memmove(chunk, chunk + k, static_cast<std::size_t>(n));
            return n > 0 ? n : read_plot_chunk(chunk, CHUNK_SIZE);
        }
        n = read_plot_chunk(chunk, CHUNK_SIZE);
        if (n <= 0)
            return n;
        from = 0;
    }
}

// A repeat pass sends the frame advance in place of the file's head, up to
// and including the command after "DF;". Returns the chunk's count as
// drop_through_semicolon does, and the frame advance's send in `sent`.
std::int16_t cut_repeat_head(std::uint8_t* chunk, std::int16_t n, std::int16_t* sent) {
    std::int16_t head = n > 0 ? find_frame_head(chunk, n) : -1;
    if (head < 0)
        return n;
    *sent = send_command(FRAME_ADVANCE);
    if (*sent != EXCHANGE_DONE)
        return 0;
    return drop_through_semicolon(chunk, n, static_cast<std::int16_t>(head + FRAME_HEAD_LENGTH));
}

// How a file ends when an exchange of its own could not be made.
SendOutcome stopped_by_exchange(std::int16_t sent) {
    switch (sent) {
        case EXCHANGE_LINE_LOST:
            return SendOutcome::LINE_LOST;
        case EXCHANGE_BAD_ANSWER:
            return SendOutcome::BAD_ANSWER;
        default:
            return SendOutcome::ABORTED;
    }
}

// How a pass ends when the filter stops it early.
SendOutcome stopped_by(std::int16_t filtered) {
    switch (filtered) {
        case FILTER_REJECTED:
            return SendOutcome::REJECTED;
        case FILTER_LINE_LOST:
            return SendOutcome::LINE_LOST;
        case FILTER_BAD_ANSWER:
            return SendOutcome::BAD_ANSWER;
        default:
            return SendOutcome::ABORTED;
    }
}

// With buffer query a file is done once the plotter has drawn it, and an
// abort stops what it still holds.
SendOutcome finish_with_plotter(SendOutcome outcome) {
    if (outcome == SendOutcome::SENT_WHOLE || outcome == SendOutcome::INCOMPLETE) {
        std::int16_t error = 0;
        if (std::int16_t finished = await_plot_finished(&error); finished != EXCHANGE_DONE) {
            outcome = stopped_by_exchange(finished);
        } else if (error != 0) {
            buffer_query_state().plotterError = error;
            outcome = SendOutcome::PLOTTER_ERROR;
        }
    }
    if (outcome == SendOutcome::ABORTED)
        stop_plotter_drawing();
    return outcome;
}

// The pass's own end, or one that ends every pass.
bool ends_the_file(SendOutcome pass) {
    return pass == SendOutcome::ABORTED || pass == SendOutcome::LINE_LOST ||
           pass == SendOutcome::REJECTED || pass == SendOutcome::BAD_ANSWER;
}

SendTotals totals;

// bytesSent is a progress figure; held at the 32-bit limit for files beyond it.
void count_sent(std::int16_t n) {
    std::int32_t& sent = plot_file().bytesSent;
    sent = sent > INT32_MAX - n ? INT32_MAX : sent + n;
    totals.bytesSent += n;
}

}  // namespace

SendTotals& send_totals() {
    return totals;
}
void reset_send_totals() {
    totals = SendTotals{};
}

SendOutcome send_pass(bool repeatPass) {
    PlotSettings& settings = active_settings();
    std::int16_t filterState = FILTER_SCAN;
    filter_state().matchIndex = 0;
    filter_state().repeatPass = repeatPass;
    std::uint8_t chunk[CHUNK_SIZE];
    std::int16_t n = read_plot_chunk(chunk, CHUNK_SIZE);
    if (settings.longAxis != 0 && settings.framesLeft != 0) {
        --settings.framesLeft;
        std::int16_t sent = EXCHANGE_DONE;
        n = cut_repeat_head(chunk, n, &sent);
        if (sent != EXCHANGE_DONE)
            return stopped_by_exchange(sent);
    }
    while (n > 0) {
        std::int16_t result = filter_bytes(chunk, n, &filterState);
        if (result == FILTER_ABORTED || result == FILTER_LINE_LOST || result == FILTER_REJECTED ||
            result == FILTER_BAD_ANSWER)
            return stopped_by(result);
        if (result == FILTER_OVERFLOW)
            return SendOutcome::INCOMPLETE;
        // A frame before the last ends with its drawing; the next pass
        // draws the next frame.
        if (result == FILTER_PASS_ENDED)
            return SendOutcome::SENT_WHOLE;
        show_progress();
        count_sent(n);
        n = read_plot_chunk(chunk, CHUNK_SIZE);
    }
    if (n < 0)
        return SendOutcome::INCOMPLETE;
    std::int16_t ended = filter_end(&filterState);
    if (ended == FILTER_UNFINISHED) {
        plot_file().shortfall = Shortfall::DIRECTIVE_UNFINISHED;
        return SendOutcome::INCOMPLETE;
    }
    if (ended != FILTER_DONE)
        return stopped_by(ended);
    return SendOutcome::SENT_WHOLE;
}

namespace {

SendOutcome send_passes() {
    const PlotSettings& settings = active_settings();
    SendOutcome outcome = SendOutcome::SENT_WHOLE;
    for (bool repeatPass = false;; repeatPass = true) {
        SendOutcome pass = send_pass(repeatPass);
        // What went out is not the file, nor would a further pass be.
        bool changed = !ends_the_file(pass) && plot_file_changed();
        rewind_plot_file();
        plot_file().bytesSent = 0;
        if (changed) {
            outcome = SendOutcome::INCOMPLETE;
            break;
        }
        if (ends_the_file(pass)) {
            outcome = pass;
            break;
        }
        if (pass == SendOutcome::INCOMPLETE)
            outcome = pass;
        if (settings.longAxis == 0 || settings.framesLeft == 0)
            break;
    }
    filter_state().repeatPass = false;
    return outcome;
}

}  // namespace

SendOutcome send_file() {
    plot_file().shortfall = Shortfall::UNSAID;
    std::int16_t begun = begin_plot_queries();
    SendOutcome outcome = begun == EXCHANGE_DONE ? send_passes() : stopped_by_exchange(begun);
    return buffer_query_chosen() ? finish_with_plotter(outcome) : outcome;
}

}  // namespace penspool
