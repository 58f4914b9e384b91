#include "transmit/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "testing/manual_clock.h"
#include "testing/transmit_fixture.h"
#include "transmit/exchange.h"

namespace penspool {
namespace {

constexpr std::uint16_t CTRL_C = 0x2E03;

using ExchangeTest = TransmitTest;

// How many send attempts came before each keyboard poll of the call log.
std::vector<int> attempts_before_each_poll() {
    std::vector<int> marks;
    int attempts = 0;
    for (const std::string& call : fake_kit().calls) {
        if (call.starts_with("kit_send_byte("))
            ++attempts;
        if (call.starts_with("kit_key_waiting("))
            marks.push_back(attempts);
    }
    return marks;
}

TEST_F(ExchangeTest, KeysOfThePoll) {
    struct Case {
        const char* name;
        std::uint16_t key;
        bool breakPressed;
        std::int16_t result;
    };
    const std::vector<Case> cases = {
        {"Q", 0x1051, false, ABORT_REQUESTED},
        {"q", 0x1071, false, ABORT_REQUESTED},
        {"Ctrl-C", CTRL_C, false, ABORT_REQUESTED},
        {"x is thrown away", 0x2D78, false, 0},
        {"x with a break", 0x2D78, true, ABORT_REQUESTED},
        {"function key", 0x3B00, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        fake_kit_press(c.key);
        fake_kit().breakPressed = c.breakPressed;
        EXPECT_EQ(poll_keyboard(session), c.result);
        EXPECT_EQ(session.exchange.aborted, c.result == ABORT_REQUESTED ? 1 : 0);
        EXPECT_TRUE(fake_kit().keys.empty());
    }
}

TEST_F(ExchangeTest, BreakIsNoticedOnlyWithAKeyWaiting) {
    fake_kit().breakPressed = true;
    EXPECT_EQ(poll_keyboard(session), 0);
    EXPECT_EQ(fake_kit_call_count("kit_break_pressed"), 0);
    fake_kit_press_break();
    EXPECT_EQ(poll_keyboard(session), ABORT_REQUESTED);
    EXPECT_EQ(session.exchange.aborted, 1);
}

TEST_F(ExchangeTest, QWaitingBeforeTheSendKeepsTheByteBack) {
    fake_kit_press('Q');
    EXPECT_EQ(send_byte(session, 'A').end, SendEnd::ABORTED);
    EXPECT_EQ(fake_kit().sendAttempts, 0);
    EXPECT_EQ(session.exchange.aborted, 1);
    // Nothing clears the flag: later bytes go out, and it stays set.
    EXPECT_EQ(send_byte(session, 'B').end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "B");
    EXPECT_EQ(session.exchange.aborted, 1);
}

TEST_F(ExchangeTest, RefusedByteIsOfferedAgainWithTheKeyboardReadEveryTwelfth) {
    fake_kit().refuseNext = 30;
    EXPECT_EQ(send_byte(session, 'A').end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "A");
    EXPECT_EQ(fake_kit().sendAttempts, 31);
    EXPECT_EQ(attempts_before_each_poll(), (std::vector<int>{0, 12, 24}));
    // Once before the first attempt and after each refusal.
    EXPECT_EQ(lamp_refreshes(), 31);
}

TEST_F(ExchangeTest, PlotterThatNeverAcceptsWaitsForTheAbortKey) {
    fake_kit().refuseAll = true;
    fake_kit_press_after_polls(3, 'q');
    EXPECT_EQ(send_byte(session, 'A').end, SendEnd::ABORTED);
    EXPECT_EQ(fake_kit().sendAttempts, 36);
    EXPECT_EQ(attempts_before_each_poll(), (std::vector<int>{0, 12, 24, 36}));
    EXPECT_EQ(plotter(), "");
}

// A wait runs on the clock its session was given, not on the one installed
// for the process.
TEST_F(ExchangeTest, WaitsRunOnTheSessionsOwnClock) {
    ManualClock own;
    ManualClock installed;
    session.clock = own.clock();
    EXPECT_EQ(wait_with_keys(session, 2000).end, SendEnd::DONE);
    EXPECT_EQ(own.now, 2 * SECOND);
    EXPECT_EQ(installed.now, 0);
}

TEST_F(ExchangeTest, OtherKeysWhileSendingAreConsumed) {
    fake_kit().refuseNext = 15;
    fake_kit_press_after_polls(1, 'x');
    EXPECT_EQ(send_byte(session, 'A').end, SendEnd::DONE);
    EXPECT_TRUE(fake_kit().keys.empty());
    EXPECT_EQ(session.exchange.aborted, 0);
}

// How many bytes each kit_send_bytes call of the log was offered.
std::vector<int> run_calls() {
    std::vector<int> calls;
    for (const std::string& call : fake_kit().calls) {
        if (call.starts_with("kit_send_bytes("))
            calls.push_back(std::stoi(call.substr(call.find(',') + 1)));
    }
    return calls;
}

SendResult send_text(SendSession& session, const std::string& text) {
    return send_bytes(session, reinterpret_cast<const std::uint8_t*>(text.data()),
                      static_cast<std::int16_t>(text.size()));
}

TEST_F(ExchangeTest, RunGoesOutWholeInThePiecesTheKitTakes) {
    fake_kit().runLimit = 4;
    EXPECT_EQ(send_text(session, "abcdefghij").end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "abcdefghij");
    // Each call offers what is left; the keyboard and lamps come before each.
    EXPECT_EQ(run_calls(), (std::vector<int>{10, 6, 2}));
    EXPECT_EQ(fake_kit_call_count("kit_key_waiting"), 3);
    EXPECT_EQ(lamp_refreshes(), 3);

    // A refused hand-over is offered again with the keyboard read every
    // twelfth time, as for single bytes.
    fresh();
    fake_kit().refuseNext = 30;
    EXPECT_EQ(send_text(session, "xyz").end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "xyz");
    EXPECT_EQ(fake_kit_call_count("kit_key_waiting"), 3);
}

TEST_F(ExchangeTest, AbortKeyStopsARunAtTheByteItCameAfter) {
    fake_kit_press_after_bytes(4, 'Q');
    EXPECT_EQ(send_text(session, "0123456789").end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), "0123");
    EXPECT_EQ(session.exchange.aborted, 1);

    // Held off throughout, a run waits for the abort key.
    fresh();
    fake_kit().xoff = true;
    fake_kit_press_after_polls(2, 'q');
    EXPECT_EQ(send_text(session, "0123").end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), "");
}

TEST_F(ExchangeTest, ReceiveDeliversEveryByteValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    fake_kit_reply(all);
    for (int b = 0; b < 256; ++b) {
        std::uint8_t byte = 0;
        ASSERT_EQ(receive_byte(session, &byte).end, SendEnd::DONE);
        EXPECT_EQ(byte, b);
    }
    EXPECT_EQ(fake_kit_call_count("kit_key_waiting"), 0);
}

TEST_F(ExchangeTest, ReceiveReadsTheKeyboardAfterEveryEmptyAttempt) {
    fake_kit_reply_after_empty_receives(5, "\xff");
    std::uint8_t byte = 0;
    EXPECT_EQ(receive_byte(session, &byte).end, SendEnd::DONE);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(fake_kit_call_count("kit_key_waiting"), 5);
    EXPECT_EQ(lamp_refreshes(), 5);

    fresh();
    fake_kit_press_after_polls(4, 'Q');
    byte = 7;
    EXPECT_EQ(receive_byte(session, &byte).end, SendEnd::ABORTED);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(fake_kit().emptyReceives, 5);
}

TEST_F(ExchangeTest, PauseWhileAReplyIsAwaitedThenTheReplyIsRead) {
    fake_kit_press_after_polls(2, 'p');
    fake_kit_reply_after_empty_receives(6, "R");
    push_key('x');
    std::uint8_t byte = 0;
    EXPECT_EQ(receive_byte(session, &byte).end, SendEnd::DONE);
    EXPECT_EQ(byte, 'R');
    // The pause took the screen's key and gave the help line back.
    EXPECT_TRUE(memory_screen().keys.empty());
    EXPECT_EQ(memory_row_text(13).find(message_text(MSG_PAUSED)), std::string::npos);
    EXPECT_EQ(session.exchange.aborted, 0);
}

TEST_F(ExchangeTest, PauseShowsThePromptUntilAKey) {
    fake_kit_press('P');
    // No key on the screen: the pause waits until the script runs out.
    EXPECT_THROW(poll_keyboard(session), std::runtime_error);
    EXPECT_NE(memory_row_text(13).find(message_text(MSG_PAUSED)), std::string::npos);
}

TEST_F(ExchangeTest, QWhilePausedOnlyEndsThePause) {
    fake_kit_press('p');
    push_key('Q');
    EXPECT_EQ(poll_keyboard(session), 0);
    EXPECT_EQ(session.exchange.aborted, 0);
    EXPECT_TRUE(memory_screen().keys.empty());
    // The byte that was waiting on the pause goes out.
    fake_kit_press('p');
    push_key('Q');
    EXPECT_EQ(send_byte(session, 'A').end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "A");
}

TEST_F(ExchangeTest, AcknowledgementReadsTwoBytesAndSendsNothing) {
    fake_kit_reply("\x06\rZ");
    EXPECT_EQ(await_acknowledgement(session).end, SendEnd::DONE);
    EXPECT_EQ(fake_kit().replies.size(), 1u);
    EXPECT_EQ(plotter(), "");

    // An abort during the first read makes no second one.
    fresh();
    fake_kit_press('Q');
    EXPECT_EQ(await_acknowledgement(session).end, SendEnd::ABORTED);
    EXPECT_EQ(fake_kit_call_count("kit_receive_byte"), 1);

    fresh();
    fake_kit_reply("\x06");
    fake_kit_press_after_polls(0, 'Q');
    EXPECT_EQ(await_acknowledgement(session).end, SendEnd::ABORTED);
    EXPECT_EQ(fake_kit_call_count("kit_receive_byte"), 2);
}

TEST_F(ExchangeTest, LineThatIsGoneEndsEveryExchangeAtOnce) {
    struct Case {
        const char* name;
        std::function<SendResult()> exchange;
    };
    const std::vector<Case> cases = {
        {"one byte", [this] { return send_byte(session, 'A'); }},
        {"a run", [this] { return send_text(session, "ABC"); }},
        {"a reply",
         [this] {
             std::uint8_t byte = 0;
             return receive_byte(session, &byte);
         }},
        {"an acknowledgement", [this] { return await_acknowledgement(session); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        fake_kit().goneAfterBytes = 0;
        fake_kit_reply("R");
        // Should the exchange wait on the line, the key ends it instead.
        fake_kit_press_after_polls(3, 'Q');
        EXPECT_EQ(c.exchange().end, SendEnd::LINE_LOST);
        EXPECT_EQ(plotter(), "");
        EXPECT_EQ(session.exchange.aborted, 0);
    }
}

// The kit calls of the log that hand bytes over or wait for them to leave.
std::vector<std::string> hand_overs() {
    std::vector<std::string> calls;
    for (const std::string& call : fake_kit().calls) {
        if (call.starts_with("kit_send") || call.starts_with("kit_wait_sent"))
            calls.push_back(call.substr(0, call.find('(')));
    }
    return calls;
}

// The delay is the gap on the line between one byte and the next: it begins
// once the byte before has left, and that wait reads the keyboard and
// refreshes the lamps as a refused byte does.
TEST_F(ExchangeTest, WithADelayEachByteWaitsUntilTheOneBeforeHasLeft) {
    session.settings.delay = 5;
    std::int16_t state = FILTER_SCAN;
    EXPECT_EQ(filter("ABC", &state).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), "ABC");
    const std::vector<std::string> paced = {"kit_wait_sent", "kit_send_byte", "kit_wait_sent",
                                            "kit_send_byte", "kit_wait_sent", "kit_send_byte"};
    EXPECT_EQ(hand_overs(), paced);

    struct Case {
        const char* name;
        int unsentWaits;
        int goneAfterBytes;
        bool abortKey;
        SendEnd result;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"bytes still on the line", 30, -1, false, SendEnd::DONE, "ABC"},
        {"the abort key while they are", 1000, -1, true, SendEnd::ABORTED, ""},
        {"the line gone meanwhile", 0, 1, false, SendEnd::LINE_LOST, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        session.settings.delay = 5;
        fake_kit().unsentWaits = c.unsentWaits;
        fake_kit().goneAfterBytes = c.goneAfterBytes;
        if (c.abortKey)
            fake_kit_press_after_polls(3, 'Q');
        state = FILTER_SCAN;
        EXPECT_EQ(filter("ABC", &state).end, c.result);
        EXPECT_EQ(plotter(), c.sent);
    }
}

// The program's own commands go out as the plot's bytes do: one run without
// a delay, each byte after its delay with one.
TEST_F(ExchangeTest, CommandsArePacedAsThePlotsBytes) {
    struct Case {
        const char* name;
        std::int16_t delay;
        int goneAfterBytes;
        SendEnd result;
        std::string sent;
        std::vector<std::string> handOvers;
    };
    const std::vector<Case> cases = {
        {"no delay: one run", 0, -1, SendEnd::DONE, "OH;", {"kit_send_bytes"}},
        {"a delay before each byte",
         5,
         -1,
         SendEnd::DONE,
         "OH;",
         {"kit_wait_sent", "kit_send_byte", "kit_wait_sent", "kit_send_byte", "kit_wait_sent",
          "kit_send_byte"}},
        {"the line gone",
         5,
         1,
         SendEnd::LINE_LOST,
         "O",
         {"kit_wait_sent", "kit_send_byte", "kit_wait_sent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        session.settings.delay = c.delay;
        fake_kit().goneAfterBytes = c.goneAfterBytes;
        EXPECT_EQ(send_command(session, "OH;").end, c.result);
        EXPECT_EQ(plotter(), c.sent);
        EXPECT_EQ(hand_overs(), c.handOvers);
    }
    fresh();
    fake_kit_press('Q');
    EXPECT_EQ(send_command(session, "OH;").end, SendEnd::ABORTED);
    EXPECT_EQ(plotter(), "");
}

// --- buffer query ------------------------------------------------------

// The plot's bytes with the program's own queries taken out.
std::string without_queries(std::string bytes) {
    for (const char* query : {QUERY_FREE_ROOM, QUERY_STATUS, QUERY_LAST_ERROR}) {
        for (std::size_t at = bytes.find(query); at != std::string::npos; at = bytes.find(query))
            bytes.erase(at, 3);
    }
    return bytes;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A plot with device-control instructions of its own among the HP-GL.
const std::string SET_UP = "\x1b.I81;;17:";
std::string plot_with_device_control(std::size_t size) {
    std::string plot = SET_UP + "IN;";
    for (int i = 0; plot.size() < size; ++i) {
        plot += "PU" + std::to_string(i) + ",0;PD" + std::to_string(i) + ",100;";
        if (i % 40 == 0)
            plot += "\x1b.(" + SET_UP;
    }
    return plot;
}

class BufferQueryTest : public TransmitTest {
  protected:
    void fresh() override {
        TransmitTest::fresh();
        session.settings.handshake = HANDSHAKE_BUFFER_QUERY;
        session.settings.baudRate = 9600;
        fake_kit().buffer.on = true;
    }
    // Sends `plot` as the filter does, in runs of up to 80 bytes.
    SendResult send_plot(const std::string& plot) {
        start_room_pacing(session, true);
        for (std::size_t at = 0; at < plot.size(); at += 80) {
            std::string run = plot.substr(at, 80);
            if (SendResult sent = send_text(session, run); sent.end != SendEnd::DONE)
                return sent;
        }
        return {};
    }
};

// However big the plotter's buffer and however fast it draws, every byte
// arrives once, in order, and none finds the buffer full; no question goes
// inside one of the plot's own instructions.
TEST_F(BufferQueryTest, EveryByteArrivesAndNoneFindsThePlotterFull) {
    struct Case {
        int size;
        int drawnPerQuery;
    };
    const std::vector<Case> cases = {{1024, 1024}, {1024, 300}, {512, 100}, {256, 60}};
    const std::string plot = plot_with_device_control(6000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.drawnPerQuery) +
                     " drawn a question");
        fresh();
        fake_kit().buffer.size = c.size;
        fake_kit().buffer.drawnPerQuery = c.drawnPerQuery;
        ASSERT_EQ(send_plot(plot).end, SendEnd::DONE);
        EXPECT_EQ(fake_kit().buffer.lost, 0);
        EXPECT_EQ(without_queries(plotter()), plot);
        EXPECT_EQ(count_of(plotter(), SET_UP), count_of(plot, SET_UP));
        EXPECT_GT(count_of(plotter(), QUERY_FREE_ROOM), 0u);
    }
}

// The question goes before the room is used up: a plotter that draws as
// fast as the line brings the bytes is asked while bytes still flow, so the
// line never waits for an answer.
TEST_F(BufferQueryTest, TheNextQuestionGoesWhileTheRoomLasts) {
    fake_kit().buffer.drawnPerQuery = 1024;
    ASSERT_EQ(send_plot(std::string(5000, 'x')).end, SendEnd::DONE);
    const std::string& line = plotter();
    // The second question goes within a run (80 bytes) of the moment no
    // more than the bytes asked ahead (a quarter second at 9600) are left
    // of the first answer, and bytes go on after it.
    std::size_t first = line.find(QUERY_FREE_ROOM);
    std::size_t second = line.find(QUERY_FREE_ROOM, first + 1);
    ASSERT_NE(second, std::string::npos);
    std::size_t between = second - first - 3;
    EXPECT_GT(between, static_cast<std::size_t>(1024 - ROOM_RESERVE - 240));
    EXPECT_LE(between, static_cast<std::size_t>(1024 - ROOM_RESERVE - 240 + 80));
    EXPECT_EQ(line.substr(second + 3, 80), std::string(80, 'x'));
    EXPECT_EQ(fake_kit().buffer.lost, 0);
}

// What the plotter sent before a question (a reply to a query of the plot's
// own, or to the directive's) is thrown away, not read as its answer.
TEST_F(BufferQueryTest, WhatCameBeforeTheQuestionIsNotItsAnswer) {
    fake_kit_reply("7475A\r512\r");
    ASSERT_EQ(send_plot("IN;PA0,0;").end, SendEnd::DONE);
    EXPECT_EQ(plotter(), std::string(QUERY_FREE_ROOM) + "IN;PA0,0;");
    EXPECT_EQ(session.exchange.pacing.lastRoom, 1024);
}

// A reply the program waits for (to "OH;") comes after the answer to a
// question still out, which is read first.
TEST_F(BufferQueryTest, AReplyIsReadAfterTheAnswerToAQuestionStillOut) {
    ASSERT_EQ(send_plot(std::string(1024 - ROOM_RESERVE - 100, 'x')).end, SendEnd::DONE);
    ASSERT_TRUE(session.exchange.pacing.asked);
    fake_kit_reply_after("OH;", "Z\r");
    ASSERT_EQ(send_text(session, "OH;").end, SendEnd::DONE);
    std::uint8_t byte = 0;
    EXPECT_EQ(receive_byte(session, &byte).end, SendEnd::DONE);
    EXPECT_EQ(byte, 'Z');
    EXPECT_FALSE(session.exchange.pacing.asked);
}

TEST_F(BufferQueryTest, AnAnswerThatCannotBeReadEndsTheSend) {
    fake_kit().buffer.answerB = "?garbage!\r";
    EXPECT_EQ(send_plot("IN;PA0,0;").end, SendEnd::BAD_ANSWER);
    EXPECT_EQ(plotter(), QUERY_FREE_ROOM);
}

// A full plotter that draws nothing is asked again now and then, with the
// keyboard read meanwhile, and never given a byte it has no room for.
TEST_F(BufferQueryTest, AFullPlotterWaitsForRoomWithTheKeysAlive) {
    fake_kit().buffer.size = 100;
    fake_kit_press_after_bytes(100 + 3 * 6, 'Q');
    EXPECT_EQ(send_plot(std::string(500, 'x')).end, SendEnd::ABORTED);
    EXPECT_EQ(fake_kit().buffer.lost, 0);
    EXPECT_EQ(without_queries(plotter()), std::string(100 - ROOM_RESERVE, 'x'));
    EXPECT_EQ(session.exchange.aborted, 1);
}

// Without buffer query nothing is asked, whatever the plotter could answer.
TEST_F(BufferQueryTest, OtherHandshakesAskNothing) {
    session.settings.handshake = HANDSHAKE_XON_XOFF;
    start_room_pacing(session, false);
    const std::string plot = plot_with_device_control(3000);
    ASSERT_EQ(send_text(session, plot.substr(0, 3000)).end, SendEnd::DONE);
    EXPECT_EQ(plotter(), plot.substr(0, 3000));
}

long elapsed_micros(SendSession& session, std::int16_t delay) {
    session.settings.delay = delay;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pace_byte(session);
    clock_gettime(CLOCK_MONOTONIC, &end);
    return (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000;
}

// The fastest of a few pacings of `delay` rounds: a busy machine can only
// make one longer, so the fastest shows what the delay itself lasts.
long fastest_micros(SendSession& session, std::int16_t delay) {
    long fastest = elapsed_micros(session, delay);
    for (int run = 1; run < 5; ++run) fastest = std::min(fastest, elapsed_micros(session, delay));
    return fastest;
}

// A round lasts a microsecond, whether the gap is slept or measured: never
// less, and not much more than the sleep's own overshoot.
TEST_F(ExchangeTest, PacingLastsOneMicrosecondARound) {
    for (std::int16_t delay : {1, 20, 1000}) {
        SCOPED_TRACE(delay);
        EXPECT_GE(elapsed_micros(session, delay), delay);
        EXPECT_LE(fastest_micros(session, delay), 2 * delay + 500);
    }
}

}  // namespace
}  // namespace penspool
