#include "cups/device_uri.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/keywords.h"
#include "config/plotter_config.h"
#include "core/settings.h"
#include "link/network_line.h"

namespace penspool {

namespace {

// Handshake names, coded as the handshake number + 1 (a table ends at code 0).
const KeywordEntry HANDSHAKE_NAMES[] = {
    {"CTSRTS", 1}, {"XONXOFF", 2}, {"ACKNAK", 3}, {"BUFFERQUERY", 4}, {"", 0},
};

// The flow controls of CUPS's serial backend, coded as the handshakes. With
// none the plotter is not waited for on the modem lines, so XON/XOFF, which
// holds only when the plotter sends an XOFF, is what comes nearest.
const KeywordEntry FLOW_NAMES[] = {
    {"SOFT", 2},
    {"HARD", 1},
    {"NONE", 2},
    {"", 0},
};

// How a field's value is written.
enum class Form { LINE_RATE, RANGE, PARITY_NAME, HANDSHAKE, FLOW, MODEL_NAME };

// option_name and apply_device_uri test for this value before they use a key as a COMM_* code, so
// it must differ from the COMM_* keys in FIELD_OPTIONS.
constexpr std::int16_t MODEL_OPTION = 0;  // not a COMMUNICATION key
constexpr const char* MODEL_NAME = "MODEL";
constexpr const char* CONFIG_NAME = "CONFIG";

void reset_data_bits(PlotSettings& s, const PlotSettings& d) {
    s.dataBits = d.dataBits;
}
void reset_stop_bits(PlotSettings& s, const PlotSettings& d) {
    s.stopBits = d.stopBits;
}
// A handshake also decides the ACK/NAK and modem control settings. With only the number reset,
// handshake=ctsrts after a file's HANDSHAKE=1 would keep the modem control the file had turned
// off.
void reset_handshake(PlotSettings& s, const PlotSettings& d) {
    s.handshake = d.handshake;
    s.ackNak = d.ackNak;
    s.modemControl = d.modemControl;
}
void reset_delay(PlotSettings& s, const PlotSettings& d) {
    s.delay = d.delay;
}
// The origin directive goes back with the model, or a file's 7475A would leave its directive on
// under model=POSTSCRIPT.
void reset_model(PlotSettings& s, const PlotSettings& d) {
    s.model = d.model;
    s.originDirective = d.originDirective;
}

struct FieldOption {
    std::int16_t key;  // COMM_* code, or MODEL_OPTION
    Form form;
    std::int32_t low;  // RANGE only
    std::int32_t high;
    void (*reset)(PlotSettings&, const PlotSettings&);  // null: the rule sets it all
    const char* alias = nullptr;                        // another name for the key's field
};

// One row for each field, then the names CUPS's serial backend gives some of
// them, so that its queues move over with their URIs' options as written.
constexpr FieldOption FIELD_OPTIONS[] = {
    {COMM_BAUD, Form::LINE_RATE, 0, 0, nullptr},
    {COMM_PARITY, Form::PARITY_NAME, 0, 0, nullptr},
    {COMM_DATABITS, Form::RANGE, 7, 8, reset_data_bits},
    {COMM_STOPBITS, Form::RANGE, 1, 2, reset_stop_bits},
    {COMM_HANDSHAKE, Form::HANDSHAKE, 0, 0, reset_handshake},
    {COMM_DELAY, Form::RANGE, 0, 32767, reset_delay},
    {MODEL_OPTION, Form::MODEL_NAME, 0, 0, reset_model},
    {COMM_EOM, Form::RANGE, 0, 255, nullptr},
    {COMM_SYNCVAL, Form::RANGE, 0, 255, nullptr},
    {COMM_DATABITS, Form::RANGE, 7, 8, reset_data_bits, "BITS"},
    {COMM_STOPBITS, Form::RANGE, 1, 2, reset_stop_bits, "STOP"},
    {COMM_HANDSHAKE, Form::FLOW, 0, 0, reset_handshake, "FLOW"},
};
constexpr std::int16_t FIELD_OPTION_COUNT = sizeof FIELD_OPTIONS / sizeof FIELD_OPTIONS[0];

constexpr std::int16_t count_fields() {
    std::int16_t count = 0;
    while (count < FIELD_OPTION_COUNT && FIELD_OPTIONS[count].alias == nullptr) ++count;
    return count;
}
// The rows before the first alias, one for each field.
constexpr std::int16_t FIELD_COUNT = count_fields();
static_assert(FIELD_COUNT <= static_cast<std::int16_t>(URI_FIELD_LIMIT));

// The longest piece of the URI quoted in an error.
constexpr std::size_t QUOTED_LIMIT = 80;

// The name of the field an option sets, whichever name it was given by.
const char* field_name(const FieldOption& option) {
    return option.key == MODEL_OPTION ? MODEL_NAME : name_of(COMM_KEYWORDS, option.key);
}

const char* option_name(const FieldOption& option) {
    return option.alias != nullptr ? option.alias : field_name(option);
}

// The row that first names an option's field, which stands for the field
// whatever name the URI uses.
std::int16_t field_row(std::int16_t option) {
    std::int16_t row = 0;
    while (FIELD_OPTIONS[row].key != FIELD_OPTIONS[option].key) ++row;
    return row;
}

// Lengths must agree, so option names cannot be abbreviated the way parity and model names can.
// The casts keep bytes above 0x7F from reaching toupper as negative values.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// A piece of the URI in quotes, cut to QUOTED_LIMIT characters, with control
// characters written as %XX so that the error stays one line.
std::string quoted(std::string_view text) {
    std::string result = "\"";
    // The cut counts characters of the input, before escaping, so a result with control characters
    // can be longer than the limit.
    for (unsigned char c : text.substr(0, QUOTED_LIMIT)) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            result += escaped;
        } else {
            result += static_cast<char>(c);
        }
    }
    return result + (text.size() > QUOTED_LIMIT ? "...\"" : "\"");
}

// "a, b and c" of a keyword table's names in lower case; with `numbered`,
// each followed by its code - 1 in brackets.
std::string names_of(const KeywordEntry* table, bool lowerCase, bool numbered = false) {
    std::string result;
    for (const KeywordEntry* entry = table; entry->code != 0; ++entry) {
        // The separator is chosen by looking one entry ahead: when the end mark follows, this is
        // the last name and gets " or ". Three parities thus give "none, odd or even".
        if (entry != table)
            result += (entry + 1)->code == 0 ? " or " : ", ";
        result += lowerCase ? lower(entry->name) : entry->name;
        if (numbered)
            result += " (" + std::to_string(entry->code - 1) + ")";
    }
    return result;
}

std::string line_rates() {
    std::string result;
    for (std::size_t i = 0; i < BAUD_ROW_COUNT; ++i) {
        if (i > 0)
            result += i + 1 == BAUD_ROW_COUNT ? " or " : ", ";
        result += std::to_string(BAUD_ROWS[i].baudRate);
    }
    return result;
}

// "config, baud, ..., databits (or bits), ... and syncval".
std::string option_names() {
    std::string result = lower(CONFIG_NAME);
    for (std::int16_t i = 0; i < FIELD_COUNT; ++i) {
        result += i + 1 == FIELD_COUNT ? " and " : ", ";
        result += lower(option_name(FIELD_OPTIONS[i]));
        for (std::int16_t j = FIELD_COUNT; j < FIELD_OPTION_COUNT; ++j) {
            if (FIELD_OPTIONS[j].key == FIELD_OPTIONS[i].key)
                result += std::string(" (or ") + lower(option_name(FIELD_OPTIONS[j])) + ")";
        }
    }
    return result;
}

// The value of one hex digit in either case, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes %XX escapes; false with the reason when one is malformed or
// stands for a zero byte, which no path or value can hold.
bool percent_decode(std::string_view text, std::string& decoded, std::string& reason) {
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // A position past the end counts as a bad digit, so a text that stops at "%3" is refused
        // without reading beyond it.
        int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            reason = quoted(text.substr(i, 3)) + " is not a percent-escape (%XX, two hex digits)";
            return false;
        }
        if (high == 0 && low == 0) {
            reason = "%00 stands for a zero byte, which no device, path or value can hold";
            return false;
        }
        // The digits 4 and 1 give 4 * 16 + 1 = 65, the letter "A".
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step then passes the last of the three characters.
        i += 2;
    }
    return true;
}

// Accepts plain decimal digits over the whole text. from_chars takes neither a leading blank nor
// "+", overflow sets the failure, and stop == end rejects "9600x". The value may have been written
// even when the answer is false, as 9600 is in that case.
bool read_number(const std::string& text, std::int32_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty() && text[0] != '-';
}

// A keyword of `table` (abbreviations as the file allows); its code, or
// NOT_FOUND / AMBIGUOUS.
std::int16_t read_keyword(const std::string& text, const KeywordEntry* table, std::int16_t& code) {
    // match_keyword is given a writable buffer, so it works on a copy and the caller's text stays
    // as it was.
    std::string work = text;
    char* rest = nullptr;
    return match_keyword(work.data(), table, "", &code, &rest);
}

// Reads and checks one field's value; false with the reason.
bool read_field(const FieldOption& option, const std::string& text, std::int32_t& value,
                std::string& reason) {
    std::int16_t code = 0;
    switch (option.form) {
        case Form::LINE_RATE:
            if (read_number(text, value)) {
                for (std::size_t i = 0; i < BAUD_ROW_COUNT; ++i) {
                    if (BAUD_ROWS[i].baudRate == value)
                        return true;
                }
            }
            reason = "not a line rate; the rates are " + line_rates();
            return false;
        case Form::RANGE:
            if (read_number(text, value) && value >= option.low && value <= option.high)
                return true;
            reason =
                option.high - option.low == 1
                    ? "must be " + std::to_string(option.low) + " or " + std::to_string(option.high)
                    : "must be a number from " + std::to_string(option.low) + " to " +
                          std::to_string(option.high);
            return false;
        case Form::PARITY_NAME:
            if (read_keyword(text, PARITY_KEYWORDS, code) == KEYWORD_FOUND) {
                value = code;
                return true;
            }
            reason = "not a parity; the parities are " + names_of(PARITY_KEYWORDS, true);
            return false;
        case Form::HANDSHAKE: {
            if (read_keyword(text, HANDSHAKE_NAMES, code) == KEYWORD_FOUND) {
                value = code - 1;
                return true;
            }
            // A number is one when the file's rule takes it.
            PlotSettings probe;
            probe.handshake = -1;
            if (read_number(text, value) && value <= 32767) {
                apply_comm_value(probe, COMM_HANDSHAKE, static_cast<std::int16_t>(value));
                if (probe.handshake == value)
                    return true;
            }
            reason = "not a handshake; the handshakes are " + names_of(HANDSHAKE_NAMES, true, true);
            return false;
        }
        case Form::FLOW:
            if (read_keyword(text, FLOW_NAMES, code) == KEYWORD_FOUND) {
                value = code - 1;
                return true;
            }
            reason = "not a flow control; the flow controls are " + names_of(FLOW_NAMES, true);
            return false;
        case Form::MODEL_NAME:
            switch (read_keyword(text, MODEL_KEYWORDS, code)) {
                case KEYWORD_FOUND:
                    value = code;
                    return true;
                case AMBIGUOUS:
                    reason = "names more than one model; the models are " +
                             names_of(MODEL_KEYWORDS, false);
                    return false;
                default:
                    reason = "not a model; the models are " + names_of(MODEL_KEYWORDS, false);
                    return false;
            }
    }
    return false;
}

// Returns false so that a caller can set the reason and leave in one statement.
bool fail(UriError& error, const std::string& text) {
    error = text;
    return false;
}

bool parse_option(std::string_view piece, DeviceUri& result, bool seen[], UriError& error) {
    const std::string lead = "device URI option " + quoted(piece) + ": ";
    std::size_t equals = piece.find('=');
    std::string name;
    std::string value;
    std::string reason;
    if (!percent_decode(piece.substr(0, equals), name, reason) ||
        (equals != std::string_view::npos &&
         !percent_decode(piece.substr(equals + 1), value, reason))) {
        return fail(error, lead + reason);
    }
    if (value.empty())
        return fail(error, lead + "no value after the name (" + lower(name) + "=...)");

    // seen[0] is config=, seen[1 + i] the field of row i, by any of its names.
    std::int16_t index = -1;
    std::int16_t option = -1;
    if (same_ignoring_case(name, CONFIG_NAME)) {
        index = 0;
    } else {
        for (std::int16_t i = 0; i < FIELD_OPTION_COUNT; ++i) {
            if (same_ignoring_case(name, option_name(FIELD_OPTIONS[i]))) {
                option = i;
                index = static_cast<std::int16_t>(field_row(i) + 1);
            }
        }
    }
    if (index < 0)
        return fail(error, lead + "unknown option; the options are " + option_names());
    if (seen[index]) {
        const std::string field = option >= 0 && FIELD_OPTIONS[option].alias != nullptr
                                      ? " (" + lower(field_name(FIELD_OPTIONS[option])) + ")"
                                      : "";
        return fail(error, lead + lower(name) + field + " is given more than once");
    }
    seen[index] = true;

    if (index == 0) {
        if (value[0] != '/')
            return fail(error, lead + "must be an absolute path");
        if (value.size() > result.configPath.CAPACITY)
            return fail(error, lead + "the path is longer than a path can be");
        result.configPath = value;
        return true;
    }
    UriField& field = result.fields[result.fieldCount];
    if (!read_field(FIELD_OPTIONS[option], value, field.value, reason))
        return fail(error, lead + reason);
    field.option = option;
    ++result.fieldCount;
    return true;
}

}  // namespace

bool parse_device_uri(const char* uri, DeviceUri& result, UriError& error) {
    result = DeviceUri{};
    const std::string_view text(uri);
    const std::string lead = "device URI " + quoted(text) + ": ";
    const std::string scheme = std::string(DEVICE_URI_SCHEME) + ":";
    if (!same_ignoring_case(text.substr(0, scheme.size()), scheme))
        return fail(error, lead + "it does not begin with " + scheme);
    std::string_view rest = text.substr(scheme.size());
    std::size_t question = rest.find('?');
    std::string device;
    std::string reason;
    if (!percent_decode(rest.substr(0, question), device, reason))
        return fail(error, lead + reason);
    if (device.empty())
        return fail(error,
                    lead + "no device after " + scheme + " (such as " + scheme + "/dev/ttyUSB0)");
    if (device.rfind("//", 0) == 0)
        return fail(error,
                    lead + "a device path has one slash in front (" + scheme + "/dev/ttyUSB0)");
    if (device[0] != '/' && !is_network_device(device)) {
        return fail(error, lead +
                               "the device is neither a path (/dev/ttyUSB0) nor a network "
                               "address (rfc2217://host:port)");
    }
    // A network address that cannot be reached as written is a URI to mend,
    // not a device that may come back.
    if (device[0] != '/') {
        NetworkAddressParse address = parse_network_address(device);
        if (!address.ok)
            return fail(error, lead + device + ": " + address.reason.c_str());
    }
    if (device.size() > result.device.CAPACITY)
        return fail(error, lead + "the device is longer than a path can be");
    result.device = device;

    bool seen[1 + FIELD_COUNT] = {};
    std::string_view query = question == std::string_view::npos ? "" : rest.substr(question + 1);
    while (!query.empty()) {
        std::size_t end = query.find_first_of("&+");
        std::string_view piece = query.substr(0, end);
        if (!piece.empty() && !parse_option(piece, result, seen, error))
            return false;
        query = end == std::string_view::npos ? "" : query.substr(end + 1);
    }
    return true;
}

bool is_network_device(const DeviceUri& uri) {
    return is_network_device(uri.device.view());
}

// `defaults` and `settings` must be different objects: the resets below still read the defaults
// after the file has changed the settings. On false, the former contents of `settings` are already
// gone.
bool apply_device_uri(const DeviceUri& uri, const PlotSettings& defaults, PlotSettings& settings,
                      UriError& error) {
    settings = defaults;
    if (!uri.configPath.empty() && !apply_plotter_config_file(uri.configPath.c_str(), settings)) {
        return fail(error, "the plotter configuration file " + quoted(uri.configPath.view()) +
                               " of the device URI cannot be read");
    }
    for (std::int16_t i = 0; i < uri.fieldCount; ++i) {
        const UriField& field = uri.fields[i];
        const FieldOption& option = FIELD_OPTIONS[field.option];
        // The reset has to come before the value is applied, or it would wipe out what the URI
        // asked for. It touches only what this option governs, so the file's other keys stand.
        if (option.reset != nullptr)
            option.reset(settings, defaults);
        if (option.key == MODEL_OPTION) {
            apply_model_code(settings, static_cast<std::int16_t>(field.value));
        } else {
            // 57600 does not fit a signed 16-bit number and travels as -7936, which has the same
            // 16 bits (65536 - 7936). The baud=57600 case in the settings test covers this
            // passage.
            apply_comm_value(settings, option.key, static_cast<std::int16_t>(field.value));
        }
    }
    return true;
}

}  // namespace penspool
