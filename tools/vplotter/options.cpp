#include "options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace penspool::vplotter {
namespace {

constexpr Nanos NANOS_PER_MS = 1000000;
constexpr std::int64_t MAX_COUNT = std::int64_t{1} << 40;
constexpr std::int64_t MAX_LONG_REPLY = 4096;

bool parse_integer(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

std::string need_integer(std::string_view text, std::int64_t low, std::int64_t high,
                         std::int64_t& out) {
    if (parse_integer(text, low, high, out))
        return {};
    return "expects a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           ", not \"" + std::string(text) + "\"";
}

// A whole number for a narrower field.
template <typename Field>
std::string need_number(std::string_view text, std::int64_t low, std::int64_t high, Field& out) {
    std::int64_t value = 0;
    std::string error = need_integer(text, low, high, value);
    if (error.empty())
        out = static_cast<Field>(value);
    return error;
}

std::string need_byte(std::string_view text, std::uint8_t& out) {
    std::int64_t value = 0;
    bool ok = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        ok = error == std::errc() && end == text.data() + text.size();
    } else {
        ok = parse_integer(text, 0, 255, value);
    }
    if (!ok || value < 0 || value > 255)
        return "expects a byte value (0-255 or 0x00-0xFF), not \"" + std::string(text) + "\"";
    out = static_cast<std::uint8_t>(value);
    return {};
}

std::string need_box(std::string_view text, Box& out) {
    std::int32_t* fields[] = {&out.a, &out.b, &out.c, &out.d};
    std::string_view rest = text;
    for (int i = 0; i < 4; ++i) {
        std::size_t comma = rest.find(',');
        bool last = i == 3;
        if (last != (comma == std::string_view::npos))
            break;
        std::int64_t value = 0;
        if (!parse_integer(rest.substr(0, comma), INT32_MIN, INT32_MAX, value))
            break;
        *fields[i] = static_cast<std::int32_t>(value);
        if (last)
            return {};
        rest = rest.substr(comma + 1);
    }
    return "expects four whole numbers separated by commas, not \"" + std::string(text) + "\"";
}

std::string need_seconds(std::string_view text, Nanos& out) {
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
        seconds > 1e9)
        return "expects a number of seconds, not \"" + std::string(text) + "\"";
    out = static_cast<Nanos>(std::llround(seconds * 1e9));
    return {};
}

// DOWN,UP,G[,LIFT_MS[,CHANGE_MS]]: speeds in cm/s, acceleration in g.
std::string need_draw_speed(std::string_view text, DrawSpeed& out) {
    double values[5] = {0, 0, 0, 0, 0};
    std::size_t count = 0;
    std::string_view rest = text;
    while (count < 5) {
        std::size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), values[count]);
        if (error != std::errc() || end != part.data() + part.size() || !(values[count] >= 0) ||
            values[count] > 1e6)
            break;
        ++count;
        if (comma == std::string_view::npos) {
            if (count < 3 || values[0] <= 0 || values[1] <= 0)
                break;
            out = {true, values[0], values[1], values[2], values[3] / 1000, values[4] / 1000};
            return {};
        }
        rest = rest.substr(comma + 1);
    }
    return "expects DOWN,UP,G[,LIFT_MS[,CHANGE_MS]] (speeds above 0 in cm/s, acceleration in g), "
           "not \"" +
           std::string(text) + "\"";
}

std::string need_text(std::string_view text, std::string& out) {
    if (text.empty())
        return "expects a value";
    out = std::string(text);
    return {};
}

std::string need_handshake(std::string_view text, Handshake& out) {
    if (text == "xonxoff") {
        out = Handshake::XON_XOFF;
    } else if (text == "none") {
        out = Handshake::NONE;
    } else if (text == "acknak") {
        out = Handshake::ACK_NAK;
    } else {
        return "expects xonxoff, none or acknak, not \"" + std::string(text) + "\"";
    }
    return {};
}

struct FaultWord {
    const char* word;
    std::uint8_t target;
};

const FaultWord FAULT_WORDS[] = {
    {"OH", FAULT_OH},    {"OP", FAULT_OP},    {"OI", FAULT_OI},    {".B", FAULT_ESC_B},
    {".L", FAULT_ESC_L}, {".E", FAULT_ESC_E}, {".O", FAULT_ESC_O},
};

bool same_word(std::string_view text, const char* word) {
    if (text.size() != std::strlen(word))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

std::string need_targets(std::string_view text, std::uint8_t& out) {
    std::uint8_t targets = 0;
    std::string_view rest = text;
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view word = rest.substr(0, comma);
        std::uint8_t target = 0;
        for (const FaultWord& known : FAULT_WORDS)
            if (same_word(word, known.word))
                target = known.target;
        if (target == 0)
            return "expects a list of OH, OP, OI, .B, .L, .E and .O, not \"" + std::string(text) +
                   "\"";
        targets |= target;
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    out = targets;
    return {};
}

std::string need_milliseconds(std::string_view text, Nanos& out) {
    std::int64_t ms = 0;
    std::string error = need_integer(text, 0, MAX_COUNT, ms);
    if (error.empty())
        out = ms * NANOS_PER_MS;
    return error;
}

std::string set_flag(bool& flag) {
    flag = true;
    return {};
}

template <PlotterLine LINE>
std::string line_low(Options& o, std::string_view) {
    o.lines[LINE].lowAtStart = true;
    return {};
}
template <PlotterLine LINE>
std::string line_low_after(Options& o, std::string_view v) {
    return need_integer(v, 1, MAX_COUNT, o.lines[LINE].lowAfterBytes);
}
template <PlotterLine LINE>
std::string line_high_after(Options& o, std::string_view v) {
    return need_milliseconds(v, o.lines[LINE].highAfter);
}

struct OptionRule {
    const char* name;
    bool takesValue;
    std::string (*apply)(Options&, std::string_view);
};

// One row per option; the help text in usage_text() follows the same order.
const OptionRule OPTION_RULES[] = {
    {"link", true, [](Options& o, std::string_view v) { return need_text(v, o.link); }},
    {"once", false, [](Options& o, std::string_view) { return set_flag(o.once); }},
    {"background", false, [](Options& o, std::string_view) { return set_flag(o.background); }},
    {"baud", true,
     [](Options& o, std::string_view v) { return need_integer(v, 0, 10000000, o.baud); }},
    {"buffer", true,
     [](Options& o, std::string_view v) { return need_integer(v, 1, 1 << 26, o.bufferBytes); }},
    {"plot-rate", true,
     [](Options& o, std::string_view v) { return need_integer(v, 0, 1 << 30, o.plotRate); }},
    {"draw-speed", true,
     [](Options& o, std::string_view v) { return need_draw_speed(v, o.drawSpeed); }},
    {"handshake", true,
     [](Options& o, std::string_view v) { return need_handshake(v, o.handshake); }},
    {"xoff-at", true,
     [](Options& o, std::string_view v) { return need_integer(v, 0, 1 << 26, o.xoffAt); }},
    {"xon-at", true,
     [](Options& o, std::string_view v) { return need_integer(v, 1, 1 << 26, o.xonAt); }},
    {"block-open", true, [](Options& o, std::string_view v) { return need_byte(v, o.blockOpen); }},
    {"block-close", true,
     [](Options& o, std::string_view v) { return need_byte(v, o.blockClose); }},
    {"hard-clip", true, [](Options& o, std::string_view v) { return need_box(v, o.hardClip); }},
    {"p1p2", true, [](Options& o, std::string_view v) { return need_box(v, o.p1p2); }},
    {"model", true, [](Options& o, std::string_view v) { return need_text(v, o.model); }},
    {"size-when-empty", false,
     [](Options& o, std::string_view) { return set_flag(o.sizeWhenEmpty); }},
    {"inject-status", true,
     [](Options& o, std::string_view v) { return need_number(v, 1, 32767, o.injectedStatus); }},
    {"no-reply", false, [](Options& o, std::string_view) { return set_flag(o.noReply); }},
    {"garbage-reply", false, [](Options& o, std::string_view) { return set_flag(o.garbageReply); }},
    {"long-reply", true,
     [](Options& o, std::string_view v) {
         return need_integer(v, 1, MAX_LONG_REPLY, o.longReply);
     }},
    {"faults-for", true,
     [](Options& o, std::string_view v) { return need_targets(v, o.faultTargets); }},
    {"reply-delay", true,
     [](Options& o, std::string_view v) { return need_milliseconds(v, o.replyDelay); }},
    {"hold-xoff", false,
     [](Options& o, std::string_view) {
         o.holdXoffAfter = 1;
         return std::string();
     }},
    {"hold-xoff-after", true,
     [](Options& o, std::string_view v) { return need_integer(v, 1, MAX_COUNT, o.holdXoffAfter); }},
    {"hold-xoff-for", true,
     [](Options& o, std::string_view v) { return need_seconds(v, o.holdXoffFor); }},
    {"hangup-after", true,
     [](Options& o, std::string_view v) { return need_integer(v, 1, MAX_COUNT, o.hangupAfter); }},
    {"inject-error", true,
     [](Options& o, std::string_view v) { return need_number(v, 1, 255, o.injectedError); }},
    {"inject-error-after", true,
     [](Options& o, std::string_view v) {
         return need_integer(v, 1, MAX_COUNT, o.injectErrorAfter);
     }},
    {"drop-xoff", false, [](Options& o, std::string_view) { return set_flag(o.dropXoff); }},
    {"power-cut-after", true,
     [](Options& o, std::string_view v) { return need_integer(v, 1, MAX_COUNT, o.powerCutAfter); }},
    {"power-off-for", true,
     [](Options& o, std::string_view v) { return need_seconds(v, o.powerOffFor); }},
    {"capture", true, [](Options& o, std::string_view v) { return need_text(v, o.capture); }},
    {"stats", true, [](Options& o, std::string_view v) { return need_text(v, o.stats); }},
    {"preview", true, [](Options& o, std::string_view v) { return need_text(v, o.preview); }},
    {"strokes", true, [](Options& o, std::string_view v) { return need_text(v, o.strokes); }},
    {"strokes-append", false,
     [](Options& o, std::string_view) { return set_flag(o.strokesAppend); }},
    {"modem-lines", true,
     [](Options& o, std::string_view v) { return need_text(v, o.modemLines); }},
    {"cts-low", false, line_low<LINE_CTS>},
    {"dsr-low", false, line_low<LINE_DSR>},
    {"cd-low", false, line_low<LINE_CD>},
    {"cts-low-after", true, line_low_after<LINE_CTS>},
    {"dsr-low-after", true, line_low_after<LINE_DSR>},
    {"cd-low-after", true, line_low_after<LINE_CD>},
    {"cts-high-after-ms", true, line_high_after<LINE_CTS>},
    {"dsr-high-after-ms", true, line_high_after<LINE_DSR>},
    {"cd-high-after-ms", true, line_high_after<LINE_CD>},
};

const OptionRule* find_rule(std::string_view name) {
    for (const OptionRule& rule : OPTION_RULES)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

// Settings that only make sense together are checked once all are read.
std::string check_combination(Options& o) {
    if (o.xonAt <= o.xoffAt)
        return "--xon-at must be above --xoff-at";
    if (o.xonAt > o.bufferBytes)
        return "--xon-at cannot exceed --buffer";
    if (o.injectErrorAfter >= 0 && o.injectedError == 0)
        return "--inject-error-after needs --inject-error CODE";
    if (o.injectedError != 0 && o.injectErrorAfter < 0)
        o.injectErrorAfter = 1;
    if (o.holdXoffFor >= 0 && o.holdXoffAfter < 0)
        o.holdXoffAfter = 1;
    bool lineOptions = false;
    for (const LineSchedule& line : o.lines)
        lineOptions |= line.lowAtStart || line.lowAfterBytes >= 0 || line.highAfter >= 0;
    if (lineOptions && o.modemLines.empty())
        return "the modem-line options need --modem-lines FILE";
    if (o.strokesAppend && o.strokes.empty())
        return "--strokes-append needs --strokes FILE";
    if (o.drawSpeed.on && o.plotRate != 0)
        return "--draw-speed and --plot-rate each set how the buffer drains: give one";
    return {};
}

}  // namespace

ParseOutcome parse_options(int argc, const char* const* argv, Options& options) {
    ParseOutcome outcome;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            outcome.help = true;
            return outcome;
        }
        if (word.substr(0, 2) != "--") {
            outcome.ok = false;
            outcome.error = "unexpected argument \"" + std::string(word) + "\"";
            return outcome;
        }
        std::string_view body = word.substr(2);
        std::size_t equals = body.find('=');
        std::string_view name = body.substr(0, equals);
        const OptionRule* rule = find_rule(name);
        if (rule == nullptr) {
            outcome.ok = false;
            outcome.error = "unknown option --" + std::string(name);
            return outcome;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!rule->takesValue) {
                outcome.ok = false;
                outcome.error = "--" + std::string(name) + " takes no value";
                return outcome;
            }
            value = body.substr(equals + 1);
        } else if (rule->takesValue) {
            if (i + 1 >= argc) {
                outcome.ok = false;
                outcome.error = "--" + std::string(name) + " expects a value";
                return outcome;
            }
            value = argv[++i];
        }
        std::string error = rule->apply(options, value);
        if (!error.empty()) {
            outcome.ok = false;
            outcome.error = "--" + std::string(name) + " " + error;
            return outcome;
        }
    }
    outcome.error = check_combination(options);
    outcome.ok = outcome.error.empty();
    return outcome;
}

const char* usage_text() {
    return "usage: vplotter [options]\n"
           "A virtual HP-GL plotter on a pseudo-terminal. The first line of standard output is\n"
           "the path of the line to send to; nothing else is written there.\n"
           "\n"
           "Line:\n"
           "  --link PATH              also make PATH a symbolic link to the line\n"
           "  --once                   end when the first sender has sent and closed the line\n"
           "  --background             print the line, then go on in the background\n"
           "  --baud N                 line rate in bits per second, 10 bits a byte (9600);\n"
           "                           0 takes bytes as fast as they come\n"
           "Buffer and handshake:\n"
           "  --buffer BYTES           input buffer size (1024)\n"
           "  --plot-rate BYTES_PER_S  how fast the buffer is plotted; 0 unlimited (0)\n"
           "  --draw-speed DOWN,UP,G[,LIFT_MS[,CHANGE_MS]]\n"
           "                           drain the buffer as a pen draws it: speeds in cm/s,\n"
           "                           acceleration in g, lift and pen-change times (0)\n"
           "  --handshake MODE         xonxoff, none or acknak (xonxoff)\n"
           "  --xoff-at FREE           send XOFF when this few bytes are free (80)\n"
           "  --xon-at FREE            send XON when this many bytes are free again (128)\n"
           "  --block-open BYTE        acknak: byte that opens a block (0x02)\n"
           "  --block-close BYTE       acknak: byte that closes a block (0x03)\n"
           "Replies (each ends with a carriage return):\n"
           "  --hard-clip L,B,R,T      answer to OH; (0,0,10365,7962)\n"
           "  --p1p2 X1,Y1,X2,Y2       answer to OP; (250,279,10250,7479)\n"
           "  --model NAME             answer to OI; (7475A)\n"
           "Device control, taken off the line as it arrives: ESC .B answers the free bytes,\n"
           "ESC .L the buffer size, ESC .E the last I/O error, ESC .O the status (8: buffer\n"
           "empty); ESC .K empties the buffer:\n"
           "  --size-when-empty        answer ESC .L only once the buffer is empty\n"
           "  --inject-status BITS     add these bits to ESC .O (16 view, 32 paper lever up)\n"
           "Faults:\n"
           "  --no-reply               never answer (acknowledgements included)\n"
           "  --garbage-reply          answer with text that holds no numbers\n"
           "  --long-reply N           answer with N characters before the carriage return\n"
           "  --faults-for LIST        the reply faults hit only these of\n"
           "                           OH,OP,OI,.B,.L,.E,.O (all); so silent to the queries\n"
           "                           alone: --no-reply --faults-for .B,.L,.E,.O\n"
           "  --reply-delay MS         answer (queries and acknowledgements too) this much\n"
           "                           later, as over a network\n"
           "  --hold-xoff              send XOFF after the first byte and never XON\n"
           "  --hold-xoff-after N      send XOFF after N bytes and hold it\n"
           "  --hold-xoff-for SECONDS  end the hold after this long (forever)\n"
           "  --hangup-after N         close the line after N bytes\n"
           "  --inject-error CODE      report I/O error CODE to ESC .E (15 framing, 16 overflow)\n"
           "  --inject-error-after N   set it once N bytes of plot data have arrived (1)\n"
           "  --drop-xoff              an adapter that drops XOFF: XOFF and XON are counted\n"
           "                           but never reach the line\n"
           "  --power-cut-after N      lose power once N bytes of plot data have arrived and\n"
           "                           come back at once as at power-on, the buffer empty\n"
           "                           (SIGUSR1: now)\n"
           "  --power-off-for SECONDS  after a power cut stay off this long first: every\n"
           "                           byte is lost, nothing is answered or sent (0)\n"
           "Output:\n"
           "  --capture FILE           every byte received, raw\n"
           "  --stats FILE             a JSON summary, written at the end\n"
           "  --preview FILE.png       what was plotted, drawn by hp2xx: a picture per plot\n"
           "                           file, the next ones in FILE-2.png, FILE-3.png, ...\n"
           "  --strokes FILE           what the pen drew, a stroke or label character a line,\n"
           "                           written as it is drawn\n"
           "  --strokes-append         add to the stroke file instead of starting it afresh\n"
           "Modem lines (for the preload library of the tests):\n"
           "  --modem-lines FILE       the shared state file to drive\n"
           "  --cts-low, --dsr-low, --cd-low                     line off from the start\n"
           "  --cts-low-after N, --dsr-low-after N, --cd-low-after N   off after N bytes\n"
           "  --cts-high-after-ms MS, --dsr-high-after-ms MS, --cd-high-after-ms MS\n"
           "                           back on this long after going off\n"
           "\n"
           "It ends on SIGTERM, SIGINT or SIGHUP (and with --once or --hangup-after), writing\n"
           "its files first. SIGUSR1 cuts its power.\n";
}

}  // namespace penspool::vplotter
