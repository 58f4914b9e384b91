/* The modem-line state file shared by the virtual plotter and the preload
 * library. A pty has no modem lines, so the plotter writes the lines it
 * drives (CTS, DSR, CD) into a small text file and the program under test,
 * through the preload library, reads them there and writes the lines it
 * drives (DTR, RTS). The file holds one line per modem line, in any order:
 *
 *     CTS=1
 *     DSR=1
 *     CD=1
 *     DTR=0
 *     RTS=0
 *
 * "1" is on and "0" off. Each writer changes only the digits of its own
 * lines, one byte in place, so the two sides never overwrite each other and
 * a reader never sees a half-written value. Header-only, for C and C++. */
#ifndef PENSPOOL_MODEM_STATE_H
#define PENSPOOL_MODEM_STATE_H

#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>

/* Longest state file either side reads; longer files are read up to here. */
#define MODEM_STATE_MAX_BYTES 256

/* The name of each line in the file and its TIOCM_* bit. */
struct ModemStateName {
    const char* name;
    int bit;
};

static const struct ModemStateName MODEM_STATE_NAMES[] = {
    {"CTS", TIOCM_CTS}, {"DSR", TIOCM_DSR}, {"CD", TIOCM_CAR},
    {"DTR", TIOCM_DTR}, {"RTS", TIOCM_RTS},
};

#define MODEM_STATE_NAME_COUNT (sizeof MODEM_STATE_NAMES / sizeof MODEM_STATE_NAMES[0])

/* The lines the plotter drives and the lines the program drives. */
#define MODEM_STATE_PLOTTER_BITS (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR)
#define MODEM_STATE_PROGRAM_BITS (TIOCM_DTR | TIOCM_RTS)

/* Offset of the digit of line `name` in the n bytes of `text`, or -1 when the
 * file has no such line. */
static inline long modem_state_digit_offset(const char* text, size_t n, const char* name) {
    size_t length = strlen(name);
    size_t line = 0;
    while (line < n) {
        if (line + length + 1 < n && memcmp(text + line, name, length) == 0 &&
            text[line + length] == '=')
            return (long)(line + length + 1);
        while (line < n && text[line] != '\n') line++;
        line++;
    }
    return -1;
}

/* The TIOCM_* bits of every line that the n bytes of `text` show on; lines
 * missing from the file count as off. */
static inline int modem_state_bits(const char* text, size_t n) {
    int bits = 0;
    size_t i;
    for (i = 0; i < MODEM_STATE_NAME_COUNT; i++) {
        long at = modem_state_digit_offset(text, n, MODEM_STATE_NAMES[i].name);
        if (at >= 0 && text[at] == '1')
            bits |= MODEM_STATE_NAMES[i].bit;
    }
    return bits;
}

#endif
