#include "core/messages.h"

#include <cstdio>
#include <cstring>

#include "support/files.h"
#include "support/fixed_text.h"

namespace penspool {

namespace {

const char* const BUILTIN_TEXTS[MESSAGE_COUNT] = {
    "Direct Control (CTS/RTS)",
    "XOFF/XON",
    "ACK/NAK",
    "     - Paused, Press a Key -    ",
    "- Press Q to abort, P to pause -",
    "Draftsweaver  PENSPOOL  Version 5.0.0",
    "  Sending file ",
    "Percent complete :     ",
    "Plotter configuration file : [%s]",
    "Port=COM%d:, Baud=%d, Parity=%s, Databits=%d, Stopbits=%d",
    "Handshake=%s",
    ", No Modem Controls",
    ", Delay=%d",
    "NONE",
    "Cannot open plotfile [%s]\n",
    "Paper is too small, proceed anyway? [Y/N] : ",
    "\nCommunication error %d, %d",
    "COM%d: does not exist on this system\n",
    "\nInvalid plot file format",
    "\nInvalid hard clip limits returned from plotter",
    "\nInvalid scale points returned from plotter",
    "\n\nUnable to initialize communications",
    "Enter plotfile name : ",
    "COM%d: the line to the plotter was lost\n",
    "Buffer query",
    "The plotter does not answer",
    "The plotter has room for %d bytes",
    "The plotter still holds %d bytes",
    "\nInvalid buffer status returned from plotter",
    "\nThe plotter reports error %d: %s",
    "%d of %d bytes",
    ", %d bytes/s, %s left",
    "held by the plotter (XOFF)",
    "waiting for CTS",
    "waiting for DSR",
    "Put pen %d in stall %d, then press a key",
    "Put pen %d in stall %d when the plotter has stopped, then press a key",
    "Resuming %s at %d %% (command %d)",
    "Start where the plotter surely drew (some strokes twice)? [Y/N] : ",
};

struct MessageTable {
    FixedText<MESSAGE_SIZE> slots[MESSAGE_COUNT];
    MessageTable() {
        for (int i = 0; i < MESSAGE_COUNT; ++i) slots[i].assign(BUILTIN_TEXTS[i]);
    }
};
MessageTable table;

}  // namespace

const char* message_text(int slot) {
    if (slot < 1 || slot > MESSAGE_COUNT)
        return "";
    return table.slots[slot - 1].c_str();
}

void reset_messages() {
    table = MessageTable{};
}

void unescape_message_line(char* text) {
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (in[0] == '\\' && in[1] == 'n') {
            *out++ = '\n';
            ++in;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

void load_messages_from(const char* path) {
    std::FILE* file = open_text_file(path);
    if (file == nullptr)
        return;
    for (int slot = 0; slot < MESSAGE_COUNT; ++slot) {
        char piece[MESSAGE_SIZE];
        if (!read_text_line(file, piece, MESSAGE_SIZE))
            break;
        unescape_message_line(piece);
        table.slots[slot].assign(piece);
    }
    std::fclose(file);
}

void load_messages() {
    load_messages_from(MESSAGE_FILE);
}

std::string format_message(const char* text, std::initializer_list<MessageArg> args) {
    std::string out;
    const MessageArg* next = args.begin();
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        char kind = p[1];
        if (kind == '%') {
            out += '%';
            ++p;
            continue;
        }
        if (kind != 'd' && kind != 's') {
            out += *p;
            continue;
        }
        // The placeholder takes the argument at its position; a mismatch is
        // shown as written and still uses up that position.
        bool matches = next != args.end() && next->isText == (kind == 's');
        if (matches) {
            out += next->isText ? std::string(next->text) : std::to_string(next->number);
        } else {
            out.append(p, 2);
        }
        if (next != args.end())
            ++next;
        ++p;
    }
    return out;
}

std::string render_message(int slot, std::initializer_list<MessageArg> args) {
    return format_message(message_text(slot), args);
}

void print_message(int slot, std::initializer_list<MessageArg> args) {
    print_message(stdout, slot, args);
}

void print_message(std::FILE* stream, int slot, std::initializer_list<MessageArg> args) {
    std::string text = render_message(slot, args);
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace penspool
