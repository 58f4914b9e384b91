// A scripted serial kit for the unit tests: it plays the plotter, bound by
// what every kit honours (serial_kit.h). It keeps every byte the plotter
// received and every kit call in order, accepts or refuses bytes by a
// script, plays replies (at once, when the received bytes end with a trigger
// text, or after a number of empty receives), holds the modem lines and the
// keys the test sets, and answers each set-up call with its normal result
// unless the test chose one. An XOFF is the `xoff` flag; the window is the
// run limit. Sends and receives work whether or not a port was opened, so
// exchange tests need no set-up; its waits take no time.
//
// Usage: `use_fake_kit()` resets the fake and installs it; `fake_kit()` is
// its state, which the test sets and checks directly.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_kit.h"

namespace penspool {

/// Bytes that become receivable once their condition holds.
struct FakeReply {
    std::string bytes;
    std::string trigger;         ///< released when `received` ends with this text
    int afterEmptyReceives = 0;  ///< with no trigger: released after this many empty receives
};

/// A plotter's buffer behind the line, for the buffer query: plot data
/// fills it, and it answers the device-control queries ESC ".B" (free
/// room), ".O" (8 while empty), ".E" (its I/O error, cleared by reading) at
/// once, and obeys ".K" (empties it). Between one ".B" or ".O" and the next
/// it draws `drawnPerQuery` bytes. Bytes that find it full are lost.
struct FakePlotterBuffer {
    bool on = false;
    int size = 1024;
    int drawnPerQuery = 0;
    /// Drawn each time the program looks for a reply byte: the plotter
    /// draws on while the program waits for an answer.
    int drawnPerReceive = 0;
    int drawn = 0;           ///< taken out of the buffer by drawing (not by a discard)
    int drawnAtDiscard = 0;  ///< `drawn` as the last ".K" came
    int held = 0;
    int lost = 0;
    int ioError = 0;
    int errorLater = 0;  ///< becomes ioError once `received` holds errorAfterBytes
    std::size_t errorAfterBytes = 0;
    bool silent = false;    ///< answers no query
    std::string answerB{};  ///< answers ".B" with this text instead of its room
    int discards = 0;       ///< ".K" obeyed
    int heldBack = 0;       ///< bytes of a possible ESC "." letter seen so far
};

/// A key that becomes waiting once its condition holds.
struct FakeKey {
    std::uint16_t code = 0;
    std::size_t afterBytes = 0;  ///< waiting once this many bytes were received
    int afterPolls = 0;          ///< and once this many key polls found nothing
};

/// The fake's state: what happened, the script, and the chosen results.
struct FakeKit {
    // What the program did.
    std::string received;            ///< every byte the plotter accepted, in order
    std::vector<std::string> calls;  ///< every kit call in order, e.g. "kit_open_port(0,1)"
    int sendAttempts = 0;            ///< bytes offered, refused ones included
    int refusals = 0;                ///< offered bytes that were refused
    int keyPolls = 0;                ///< kit_key_waiting calls that found no key
    int emptyReceives = 0;           ///< kit_receive_byte calls that found nothing

    // Byte refusal script.
    int refuseNext = 0;      ///< refuse this many further send attempts
    bool refuseAll = false;  ///< refuse every send while set
    bool xoff = false;       ///< the plotter sent XOFF: sends are refused while set
    int runLimit = 0;        ///< kit_send_bytes takes at most this many a call; 0 no limit
    int unsentWaits = 0;     ///< kit_wait_sent finds bytes still on the line this many times
    /// The line is gone for good once the plotter has received this many
    /// bytes: sends and receives answer KIT_LINE_GONE. -1 never.
    int goneAfterBytes = -1;

    FakePlotterBuffer buffer;

    // Replies: `replies` is readable now; `pendingReplies` wait for their condition.
    std::deque<std::uint8_t> replies;
    std::vector<FakeReply> pendingReplies;

    // Modem input lines (on by default) and the outputs the kit drives.
    bool cts = true;
    bool dsr = true;
    bool cd = true;
    bool dtr = false;
    bool rts = false;

    // Keyboard: `keys` are waiting now; `pendingKeys` wait for their condition.
    std::deque<std::uint16_t> keys;
    std::vector<FakeKey> pendingKeys;
    bool breakPressed = false;  ///< Ctrl-Break was pressed; kit_break_pressed clears it

    // Results the test chooses; empty means the kit's normal answer.
    std::optional<std::int16_t> startResult;
    std::optional<std::int16_t> trapBreakResult;
    std::optional<std::int16_t> portAbsentResult;
    std::string portProblem;  ///< what kit_port_problem answers
    /// KIT_PORT_IN_USE plays a port that another program holds (with
    /// `portProblem` naming the holder, as the real kit does).
    std::optional<std::int16_t> openPortResult;
    std::optional<std::int16_t> setLineResult;
    std::optional<std::int16_t> enableXonXoffResult;

    // The kit's own state.
    std::string device;  ///< the device the last session made of the fake reaches; "" COMn's
    bool started = false;
    bool portOpen = false;
    std::int16_t openPort = -1;
    std::uint8_t modemControl = 0;
    bool xonXoffOn = false;
    std::int16_t trapCount = 0;
    std::int16_t rateCode = -1;
    std::int16_t parity = -1;
    std::int16_t dataBits = -1;
    std::int16_t stopBits = -1;
};

/// The fake's state.
FakeKit& fake_kit();
/// Back to a fresh fake: nothing received, no script, lines on.
void reset_fake_kit();
/// The kit that reaches the fake's state, for install_serial_kit.
const SerialKit& fake_serial_kit();
/// Resets the fake and installs it; returns the kit that was installed.
const SerialKit& use_fake_kit();

/// Makes `text` readable by kit_receive_byte now.
void fake_kit_reply(const std::string& text);
/// Makes `text` readable once the plotter has received bytes ending in `trigger`.
void fake_kit_reply_after(const std::string& trigger, const std::string& text);
/// Makes `text` readable after `count` receives found nothing.
void fake_kit_reply_after_empty_receives(int count, const std::string& text);
/// Puts a key in the keyboard queue now.
void fake_kit_press(std::uint16_t code);
/// Puts a key in the queue once `count` bytes have been received.
void fake_kit_press_after_bytes(std::size_t count, std::uint16_t code);
/// Puts a key in the queue once `count` key polls have found nothing.
void fake_kit_press_after_polls(int count, std::uint16_t code);
/// Ctrl-Break: sets the break flag and queues a key of code 0, as the kit does.
void fake_kit_press_break();
/// The calls of the log whose name is `name` (e.g. "kit_flush_input").
int fake_kit_call_count(const std::string& name);

}  // namespace penspool
