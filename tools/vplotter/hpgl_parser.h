// A small HP-GL reader that follows the plotter's input byte by byte and
// tells where each instruction ends. It knows just enough of the language to
// find instruction boundaries: two-letter mnemonics, parameters up to ";" or
// the next mnemonic, label text up to the label terminator (LB, BL, WD, with
// DT changing the terminator), the symbol of SM and the encoded data of PE.
// Device-control instructions never reach it: the I/O processor
// (device_control.h) takes them out of the line first.
#pragma once

#include <cstdint>

namespace penspool::vplotter {

/// A two-letter mnemonic in upper case, packed first letter high; 0 for none.
using Mnemonic = std::uint16_t;

/// Packs two letters (either case) into a Mnemonic.
constexpr Mnemonic mnemonic(char first, char second) {
    auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    return static_cast<Mnemonic>(static_cast<std::uint8_t>(upper(first)) << 8 |
                                 static_cast<std::uint8_t>(upper(second)));
}

constexpr Mnemonic MNEMONIC_OH = mnemonic('O', 'H');
constexpr Mnemonic MNEMONIC_OP = mnemonic('O', 'P');
constexpr Mnemonic MNEMONIC_OI = mnemonic('O', 'I');
constexpr Mnemonic MNEMONIC_IN = mnemonic('I', 'N');
constexpr Mnemonic MNEMONIC_DF = mnemonic('D', 'F');

constexpr std::uint8_t ETX = 0x03;

enum class HpglState : std::uint8_t {
    GROUND,
    FIRST_LETTER,
    PARAMETERS,
    LABEL,
    LABEL_TERMINATOR,
    SYMBOL,
    ENCODED,
};

/// The reader's position in the byte stream; starts in GROUND.
struct HpglParser {
    HpglState state = HpglState::GROUND;
    char firstLetter = 0;
    Mnemonic current = 0;
    std::uint8_t labelTerminator = ETX;
};

/// What one byte did: the instruction it ended or began, if any.
struct HpglEvent {
    Mnemonic ended = 0;           ///< the instruction that ended here; 0 none
    bool byteStartsNext = false;  ///< the byte is not part of the ended instruction
    Mnemonic begun = 0;           ///< the instruction whose second letter this byte is; 0 none
};

/// Reads one byte and reports the instruction it ended or began.
HpglEvent feed_hpgl(HpglParser& parser, std::uint8_t byte);

}  // namespace penspool::vplotter
