#include "hpgl_parser.h"

namespace penspool::vplotter {
namespace {

bool is_letter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Output instructions take no parameters, so a line end closes them too; a
// sender that ends "OH" with CR still gets its answer.
bool is_output_query(Mnemonic m) {
    return m == MNEMONIC_OH || m == MNEMONIC_OP || m == MNEMONIC_OI;
}

HpglState state_after(Mnemonic m) {
    if (m == mnemonic('L', 'B') || m == mnemonic('B', 'L') || m == mnemonic('W', 'D'))
        return HpglState::LABEL;
    if (m == mnemonic('D', 'T'))
        return HpglState::LABEL_TERMINATOR;
    if (m == mnemonic('S', 'M'))
        return HpglState::SYMBOL;
    // Encoded polylines use letters as data, so only ";" ends them.
    if (m == mnemonic('P', 'E'))
        return HpglState::ENCODED;
    return HpglState::PARAMETERS;
}

void start(HpglParser& p, std::uint8_t b) {
    if (is_letter(b)) {
        p.firstLetter = static_cast<char>(b);
        p.state = HpglState::FIRST_LETTER;
    } else {
        p.state = HpglState::GROUND;
    }
}

HpglEvent end_here(HpglParser& p) {
    p.state = HpglState::GROUND;
    return {p.current, false};
}

HpglEvent end_before(HpglParser& p, std::uint8_t b) {
    HpglEvent event{p.current, true};
    start(p, b);
    return event;
}

}  // namespace

HpglEvent feed_hpgl(HpglParser& p, std::uint8_t b) {
    switch (p.state) {
        case HpglState::GROUND:
            start(p, b);
            return {};
        case HpglState::FIRST_LETTER:
            if (!is_letter(b)) {
                start(p, b);
                return {};
            }
            p.current = mnemonic(p.firstLetter, static_cast<char>(b));
            p.state = state_after(p.current);
            return {0, false, p.current};
        case HpglState::PARAMETERS:
            if (b == ';')
                return end_here(p);
            if (is_letter(b))
                return end_before(p, b);
            if ((b == '\r' || b == '\n') && is_output_query(p.current))
                return end_here(p);
            return {};
        case HpglState::LABEL:
            if (b == p.labelTerminator)
                return end_here(p);
            return {};
        case HpglState::LABEL_TERMINATOR:
            if (b == ';') {
                p.labelTerminator = ETX;
                return end_here(p);
            }
            p.labelTerminator = b;
            p.state = HpglState::PARAMETERS;
            return {};
        case HpglState::SYMBOL:
            if (b == ';')
                return end_here(p);
            p.state = HpglState::PARAMETERS;
            return {};
        case HpglState::ENCODED:
            if (b == ';')
                return end_here(p);
            return {};
    }
    return {};
}

}  // namespace penspool::vplotter
