/*
 * Copies text piece by piece, where a piece is one ASCII byte or one whole UTF-8 sequence, and
 * puts a question mark in place of what must not be shown. printable drives the loop and relies on
 * utf8_sequence_length for the size of each piece that does not start with ASCII.
 */
#include "support/printable.h"

namespace penspool {

// `text` must not be empty, since its first byte is read unchecked. ASCII also gives 0, so
// printable sizes that itself.
std::size_t utf8_sequence_length(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    unsigned char second = byte(1);
    // The lead byte narrows its second byte: E0 80 80 would be overlong, and F4 90 80 80 lies past
    // U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

// Control characters could move the cursor, recolour or retitle the
// terminal; broken UTF-8 would reach it as whatever the terminal makes of it.
std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : utf8_sequence_length(text.substr(i));
        bool control = c < 0x20 || c == 0x7F ||
                       (c == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        if (length == 0 || control) {
            shown += '?';
            // A broken piece advances one byte, so the scan picks up again at the very next one.
            i += length == 0 ? 1 : length;
        } else {
            shown.append(text.data() + i, length);
            i += length;
        }
    }
    return shown;
}

}  // namespace penspool
