// The message table: 35 replaceable texts of 80 bytes, filled with built-in
// texts and replaced line by line from plotutil.rsc in the current directory.
//
// A replacement text is outside input, so it is never handed to printf as a
// format. format_message renders a text with the arguments its slot is given
// by the program: %d takes a number argument, %s a text argument and %% is one
// percent sign. A placeholder that does not match the argument at its position,
// or has no argument left, is shown as it stands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace penspool {

enum MessageSlot : int {
    MSG_HANDSHAKE_CTS_RTS = 1,
    MSG_HANDSHAKE_XON_XOFF = 2,
    MSG_HANDSHAKE_ACK_NAK = 3,
    MSG_PAUSED = 4,
    MSG_HELP = 5,
    MSG_BANNER = 6,
    MSG_SENDING = 7,
    MSG_PERCENT = 8,
    MSG_CONFIG_LINE = 9,
    MSG_PORT_LINE = 10,
    MSG_HANDSHAKE_LINE = 11,
    MSG_NO_MODEM = 12,
    MSG_DELAY = 13,
    MSG_NONE = 14,
    MSG_CANNOT_OPEN = 15,
    MSG_PAPER = 16,
    MSG_COMM_ERROR = 17,
    MSG_NO_PORT = 18,
    MSG_BAD_FORMAT = 19,
    MSG_BAD_HARD_CLIP = 20,
    MSG_BAD_SCALE = 21,
    MSG_NO_COMMS = 22,
    MSG_PROMPT = 23,
    MSG_LINE_LOST = 24,
    MSG_HANDSHAKE_BUFFER_QUERY = 25,
    MSG_PLOTTER_SILENT = 26,
    MSG_PLOTTER_ROOM = 27,
    MSG_PLOTTER_HOLDS = 28,
    MSG_BAD_BUFFER_REPLY = 29,
    MSG_PLOTTER_ERROR = 30,
    MSG_BYTES_SENT = 31,
    MSG_RATE_AND_TIME_LEFT = 32,
    MSG_HELD_BY_XOFF = 33,
    MSG_WAITING_FOR_CTS = 34,
    MSG_WAITING_FOR_DSR = 35,
    MSG_PEN_CHANGE = 36,
    MSG_PEN_CHANGE_WHEN_STOPPED = 37,
    MSG_RESUMING = 38,
    MSG_RESUME_WHERE = 39,
};

constexpr int MESSAGE_COUNT = 39;
constexpr int MESSAGE_SIZE = 80;
/// The resource file that replaces the built-in texts.
constexpr const char* MESSAGE_FILE = "plotutil.rsc";

/// One argument of a message: a number for %d or a text for %s.
struct MessageArg {
    MessageArg(long n) : isText(false), number(n) {}      // NOLINT: implicit by design
    MessageArg(int n) : isText(false), number(n) {}       // NOLINT
    MessageArg(unsigned n) : isText(false), number(n) {}  // NOLINT
    MessageArg(const char* s) : isText(true), text(s != nullptr ? s : "") {}  // NOLINT
    bool isText;
    long number = 0;
    const char* text = "";
};

/// The current text of `slot` (1 to MESSAGE_COUNT); an empty text for any
/// other slot.
const char* message_text(int slot);
/// Replaces the built-in texts from plotutil.rsc where it exists; silent.
void load_messages();
/// Loads the texts from the file at `path` (load_messages with a chosen file).
void load_messages_from(const char* path);
/// Removes one final line feed and turns each backslash-n into a newline.
void unescape_message_line(char* text);
/// Puts every slot back to its built-in text (tests).
void reset_messages();

/// Renders `text` with `args` by the rules above.
std::string format_message(const char* text, std::initializer_list<MessageArg> args);
/// Renders message `slot` with `args`.
std::string render_message(int slot, std::initializer_list<MessageArg> args = {});
/// Writes message `slot`, rendered with `args`, on standard output.
void print_message(int slot, std::initializer_list<MessageArg> args = {});
/// Writes message `slot`, rendered with `args`, on `stream`.
void print_message(std::FILE* stream, int slot, std::initializer_list<MessageArg> args = {});

}  // namespace penspool
