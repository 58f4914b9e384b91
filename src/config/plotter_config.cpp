#include "config/plotter_config.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/settings.h"
#include "support/files.h"
#include "support/locator.h"

namespace penspool {

const KeywordEntry SECTION_KEYWORDS[] = {
    {"MODEL", SECTION_MODEL},
    {"COMMUNICATION", SECTION_COMMUNICATION},
    {"DEFAULT_EXTENSION", SECTION_DEFAULT_EXTENSION},
    // Added after the first three, so that every abbreviation that named one
    // of them still names it.
    {"PENS", SECTION_PENS},
    {"SPEED", SECTION_SPEED},
    {"", 0},
};

// The order decides which abbreviations are unique.
const KeywordEntry MODEL_KEYWORDS[] = {
    {"7475A", 1},        {"7580B", 2},   {"7585B", 3},    {"7586B", 4},   {"7550A", 5},
    {"7470A", 6},        {"7440A", 7},   {"7595B", 8},    {"7596B", 9},   {"DMP52", 10},
    {"DMP56", 10},       {"CAL960", 20}, {"CAL907", 30},  {"CAL906", 31}, {"POSTSCRIPT", 40},
    {"LASERWRITER", 41}, {"HPGL2", 50},  {"HPLJET3", 51}, {"APX", 60},    {"", 0},
};

const KeywordEntry COMM_KEYWORDS[] = {
    {"CHECKSUM", COMM_CHECKSUM}, {"EOM", COMM_EOM},         {"HANDSHAKE", COMM_HANDSHAKE},
    {"NUMSYNC", COMM_NUMSYNC},   {"SYNCVAL", COMM_SYNCVAL}, {"RECORDSIZE", COMM_RECORDSIZE},
    {"EOL1", COMM_EOL1},         {"EOL2", COMM_EOL2},       {"BAUD", COMM_BAUD},
    {"PORT", COMM_PORT},         {"PARITY", COMM_PARITY},   {"DATABITS", COMM_DATABITS},
    {"STOPBITS", COMM_STOPBITS}, {"DELAY", COMM_DELAY},     {"", 0},
};

const KeywordEntry SPEED_KEYWORDS[] = {
    {"DOWN", SPEED_DOWN}, {"UP", SPEED_UP},         {"ACCELERATION", SPEED_ACCELERATION},
    {"LIFT", SPEED_LIFT}, {"CHANGE", SPEED_CHANGE}, {"", 0},
};

const KeywordEntry PARITY_KEYWORDS[] = {
    {"NONE", 1},
    {"ODD", 2},
    {"EVEN", 3},
    {"", 0},
};

// There is no code 3: a value between 300 and 1199 selects 300 bits per
// second.
const BaudRow BAUD_ROWS[] = {
    {0, 2, 300},     {1200, 4, 1200},   {2400, 5, 2400},   {4800, 6, 4800},
    {9600, 7, 9600}, {19200, 8, 19200}, {38400, 9, 38400}, {57600, 10, 57600},
};
const std::size_t BAUD_ROW_COUNT = sizeof BAUD_ROWS / sizeof BAUD_ROWS[0];

namespace {

constexpr int LINE_AREA = CONFIG_PIECE_LENGTH + 1;

constexpr const char* SECTION_DELIMITERS = " =/(:";
constexpr const char* MODEL_DELIMITERS = "=,) ";
constexpr const char* LIST_OPENING = "=()";
constexpr const char* KEY_DELIMITERS = "=,) ";
constexpr const char* PARITY_DELIMITERS = "=,)";
constexpr const char* AFTER_VALUE = "=(), ";
constexpr const char* BEFORE_QUOTE = "=";

using V = ConfigVerdict;

char* skip_run(char* text, const char* set) {
    while (*text != '\0' && std::strchr(set, *text) != nullptr) ++text;
    return text;
}

// The word match_keyword looked at in `text`: it has cut the word off with a
// terminator, whether or not it found it.
std::string_view matched_word(char* text, const char* delimiters) {
    return skip_run(text, delimiters);
}

// One piece being applied to `settings`. With an observer, `pristine` keeps
// the prepared text as it was before the matcher cut it, so that what a
// decision leaves unread can be shown whole.
struct PieceReader {
    PlotSettings& settings;
    char* start;
    ConfigObserver* observer;
    std::string pristine;

    std::string_view rest_from(const char* at) const {
        return std::string_view(pristine).substr(static_cast<std::size_t>(at - start));
    }
};

void tell(const PieceReader& r, const ConfigDecision& decision) {
    if (r.observer != nullptr && r.observer->decided != nullptr)
        r.observer->decided(decision, r.settings, r.observer->context);
}

// --- MODEL ---

void apply_model(PieceReader& r, char* text) {
    PlotSettings& settings = r.settings;
    char* rest = nullptr;
    std::int16_t result =
        match_keyword(text, MODEL_KEYWORDS, MODEL_DELIMITERS, &settings.model, &rest);
    if (result == KEYWORD_FOUND)
        apply_model_code(settings, settings.model);
    if (r.observer == nullptr)
        return;
    V verdict = result == KEYWORD_FOUND ? V::MODEL_SET
                : result == NOT_FOUND   ? V::UNKNOWN_MODEL
                                        : V::AMBIGUOUS_MODEL;
    tell(r, {.verdict = verdict,
             .code = SECTION_MODEL,
             .table = MODEL_KEYWORDS,
             .word = matched_word(text, MODEL_DELIMITERS)});
    if (result == KEYWORD_FOUND && *rest != '\0')
        tell(r, {.verdict = V::REST_IGNORED, .code = SECTION_MODEL, .rest = r.rest_from(rest)});
}

// --- COMMUNICATION ---

// Each rule applies its key's value and says how the setting came out.

V set_baud(PlotSettings& s, std::int16_t value) {
    auto rate = static_cast<std::uint16_t>(value);
    const BaudRow* row = &BAUD_ROWS[0];
    for (const BaudRow& candidate : BAUD_ROWS) {
        if (rate >= candidate.lowest)
            row = &candidate;
    }
    s.baudCode = row->baudCode;
    s.baudRate = row->baudRate;
    return rate == s.baudRate ? V::KEY_SET : V::KEY_ADJUSTED;
}

V set_low_byte(std::uint8_t& field, std::int16_t value) {
    field = static_cast<std::uint8_t>(value & 0xFF);
    return static_cast<std::uint16_t>(value) == field ? V::KEY_SET : V::KEY_ADJUSTED;
}

V set_eom(PlotSettings& s, std::int16_t value) {
    return set_low_byte(s.eomChar, value);
}

V set_sync(PlotSettings& s, std::int16_t value) {
    return set_low_byte(s.syncChar, value);
}

// Buffer query (3) paces by the plotter's own answers, so like XON/XOFF it
// needs no modem lines: adapters that call for it often have none wired.
V set_handshake(PlotSettings& s, std::int16_t value) {
    if (s.handshakeForced != 0)
        return V::KEY_FORCED;
    if (value < HANDSHAKE_CTS_RTS || value > HANDSHAKE_BUFFER_QUERY)
        return V::KEY_NO_EFFECT;
    s.handshake = value;
    if (value == HANDSHAKE_ACK_NAK)
        s.ackNak = 1;
    if (value == HANDSHAKE_XON_XOFF || value == HANDSHAKE_BUFFER_QUERY)
        s.modemControl = 0;
    return V::KEY_SET;
}

V set_port(PlotSettings& s, std::int16_t value) {
    if (s.portForced != 0)
        return V::KEY_FORCED;
    s.port = static_cast<std::int16_t>(value - 1);
    return V::KEY_SET;
}

// Only one value of these keys changes the setting; another one is harmless
// where it names what the setting already is.
V unchanged(bool asItAsks) {
    return asItAsks ? V::KEY_ALREADY : V::KEY_NO_EFFECT;
}

V set_data_bits(PlotSettings& s, std::int16_t value) {
    if (value != 7)
        return unchanged(value == 8 && s.dataBits == 1);
    s.dataBits = 0;
    return V::KEY_SET;
}

V set_stop_bits(PlotSettings& s, std::int16_t value) {
    if (value != 2)
        return unchanged(value == 1 && s.stopBits == 0);
    s.stopBits = 1;
    return V::KEY_SET;
}

V set_delay(PlotSettings& s, std::int16_t value) {
    if (value <= 0)
        return unchanged(value == s.delay);
    s.delay = value;
    return V::KEY_SET;
}

// `code` is a PARITY_KEYWORDS code.
V set_parity(PlotSettings& s, std::int16_t code) {
    s.parity = static_cast<std::int16_t>(code - 1);
    return V::KEY_SET;
}

enum class ValueKind { NONE, UNSIGNED, SIGNED, PARITY_NAME };

struct CommRule {
    std::int16_t code;
    ValueKind kind;
    V (*apply)(PlotSettings&, std::int16_t);  // null: read and discarded
};

const CommRule COMM_RULES[] = {
    {COMM_CHECKSUM, ValueKind::NONE, nullptr},
    {COMM_EOM, ValueKind::UNSIGNED, set_eom},
    {COMM_HANDSHAKE, ValueKind::SIGNED, set_handshake},
    {COMM_NUMSYNC, ValueKind::SIGNED, nullptr},
    {COMM_SYNCVAL, ValueKind::UNSIGNED, set_sync},
    {COMM_RECORDSIZE, ValueKind::SIGNED, nullptr},
    {COMM_EOL1, ValueKind::SIGNED, nullptr},
    {COMM_EOL2, ValueKind::SIGNED, nullptr},
    {COMM_BAUD, ValueKind::UNSIGNED, set_baud},
    {COMM_PORT, ValueKind::SIGNED, set_port},
    {COMM_PARITY, ValueKind::PARITY_NAME, set_parity},
    {COMM_DATABITS, ValueKind::SIGNED, set_data_bits},
    {COMM_STOPBITS, ValueKind::SIGNED, set_stop_bits},
    {COMM_DELAY, ValueKind::SIGNED, set_delay},
};

const CommRule* comm_rule(std::int16_t code) {
    for (const CommRule& rule : COMM_RULES) {
        if (rule.code == code)
            return &rule;
    }
    return nullptr;
}

// A name outside the table leaves the parity as it was (the serial link only
// knows 0 to 2); the unread name is then tried as the next key.
void apply_parity(PieceReader& r, std::string_view key, char** cursor) {
    char* name = *cursor;
    std::int16_t code = 0;
    char* rest = nullptr;
    std::int16_t result = match_keyword(name, PARITY_KEYWORDS, PARITY_DELIMITERS, &code, &rest);
    if (result == KEYWORD_FOUND)
        set_parity(r.settings, code);
    *cursor = rest;
    if (r.observer == nullptr)
        return;
    std::string_view written = matched_word(name, PARITY_DELIMITERS);
    if (result == KEYWORD_FOUND) {
        tell(r, {.verdict = V::KEY_SET, .code = COMM_PARITY, .word = key, .value = written});
    } else {
        tell(r, {.verdict = result == NOT_FOUND ? V::UNKNOWN_PARITY : V::AMBIGUOUS_PARITY,
                 .code = COMM_PARITY,
                 .table = PARITY_KEYWORDS,
                 .word = written,
                 .rest = r.rest_from(name)});
    }
}

void apply_value(PieceReader& r, const CommRule& rule, std::string_view key, char** cursor) {
    if (rule.kind == ValueKind::NONE) {
        tell(r, {.verdict = V::KEY_UNUSED, .code = rule.code, .word = key});
        return;
    }
    if (rule.kind == ValueKind::PARITY_NAME) {
        apply_parity(r, key, cursor);
        return;
    }
    char* written = *cursor;
    std::int16_t value = 0;
    const char* format = rule.kind == ValueKind::UNSIGNED ? "%u" : "%d";
    if (scan_number(cursor, format, &value) != 0) {
        if (r.observer != nullptr) {
            tell(r, {.verdict = V::NO_NUMBER,
                     .code = rule.code,
                     .word = key,
                     .rest = r.rest_from(written)});
        }
        return;
    }
    V verdict = rule.apply != nullptr ? rule.apply(r.settings, value) : V::KEY_UNUSED;
    if (r.observer != nullptr) {
        tell(r, {.verdict = verdict,
                 .code = rule.code,
                 .word = key,
                 .value = std::string_view(written, static_cast<std::size_t>(*cursor - written)),
                 .number = value});
    }
}

// One key of a list section: the table it is looked up in, how a word that
// is none is told, and what was found.
struct ListKey {
    const KeywordEntry* table;
    std::int16_t section;
    V unknown;
    V ambiguous;
    std::int16_t code = 0;
    std::string_view word{};
};

// Matches the key at `*cursor` and moves past it; false, the failure told,
// at the end of the list or where no key stands.
bool next_list_key(PieceReader& r, ListKey& key, char** cursor) {
    char* at = *cursor;
    if (*at == '\0')
        return false;
    char* rest = nullptr;
    std::int16_t result = match_keyword(at, key.table, KEY_DELIMITERS, &key.code, &rest);
    if (result != KEYWORD_FOUND) {
        if (r.observer != nullptr) {
            tell(r, {.verdict = result == NOT_FOUND ? key.unknown : key.ambiguous,
                     .code = key.section,
                     .table = key.table,
                     .word = matched_word(at, KEY_DELIMITERS),
                     .rest = r.rest_from(at)});
        }
        return false;
    }
    key.word = matched_word(at, KEY_DELIMITERS);
    *cursor = rest;
    return true;
}

void apply_communication(PieceReader& r, char* text) {
    char* cursor = skip_run(text, LIST_OPENING);
    if (*cursor == '\0')
        tell(r, {.verdict = V::NO_KEYS, .code = SECTION_COMMUNICATION});
    ListKey key{COMM_KEYWORDS, SECTION_COMMUNICATION, V::UNKNOWN_KEY, V::AMBIGUOUS_KEY};
    while (next_list_key(r, key, &cursor)) {
        if (const CommRule* rule = comm_rule(key.code))
            apply_value(r, *rule, key.word, &cursor);
        cursor = skip_run(cursor, AFTER_VALUE);
    }
}

// --- PENS and SPEED ---

// A positive decimal with at most one digit after the point counted, as
// tenths (38.1 is 381); false, and nothing read, without one.
bool read_tenths(char** cursor, std::int32_t* tenths) {
    char* p = *cursor;
    std::int32_t value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p, digits = true)
        value = std::min(value * 10 + (*p - '0'), 999999);
    value *= 10;
    if (*p == '.') {
        ++p;
        if (*p >= '0' && *p <= '9') {
            value += *p - '0';
            digits = true;
        }
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (!digits || value <= 0)
        return false;
    *tenths = value;
    *cursor = p;
    return true;
}

// What a decision leaves unread, for an observer; nothing without one.
std::string_view rest_if_told(const PieceReader& r, const char* at) {
    return r.observer != nullptr ? r.rest_from(at) : std::string_view{};
}

std::int16_t held16(std::int32_t value) {
    return static_cast<std::int16_t>(value > 32767 ? 32767 : value);
}

void apply_pens(PieceReader& r, char* text) {
    char* cursor = skip_run(text, LIST_OPENING);
    std::int32_t tenths = 0;
    char* written = cursor;
    if (!read_tenths(&cursor, &tenths) || tenths % 10 != 0) {
        tell(r, {.verdict = V::NO_DRAWING_NUMBER,
                 .code = SECTION_PENS,
                 .table = SECTION_KEYWORDS,
                 .rest = rest_if_told(r, written)});
        return;
    }
    r.settings.penStalls = held16(tenths / 10);
    tell(r, {.verdict = V::PENS_SET,
             .code = SECTION_PENS,
             .value = std::string_view(written, static_cast<std::size_t>(cursor - written))});
}

std::int16_t* speed_field(PlotSettings& s, std::int16_t code) {
    switch (code) {
        case SPEED_DOWN:
            return &s.downSpeedTenths;
        case SPEED_UP:
            return &s.upSpeedTenths;
        case SPEED_ACCELERATION:
            return &s.accelerationTenths;
        case SPEED_LIFT:
            return &s.liftMilliseconds;
        default:
            return &s.penChangeMilliseconds;
    }
}

void apply_speed(PieceReader& r, char* text) {
    char* cursor = skip_run(text, LIST_OPENING);
    ListKey key{SPEED_KEYWORDS, SECTION_SPEED, V::UNKNOWN_SPEED_KEY, V::AMBIGUOUS_SPEED_KEY};
    while (next_list_key(r, key, &cursor)) {
        const std::int16_t code = key.code;
        char* written = cursor;
        std::int32_t tenths = 0;
        // Lift and change times are whole milliseconds.
        bool whole = code == SPEED_LIFT || code == SPEED_CHANGE;
        if (read_tenths(&cursor, &tenths) && (!whole || tenths % 10 == 0)) {
            *speed_field(r.settings, code) = held16(whole ? tenths / 10 : tenths);
            tell(r,
                 {.verdict = V::SPEED_SET,
                  .code = code,
                  .value = std::string_view(written, static_cast<std::size_t>(cursor - written))});
        } else {
            tell(r, {.verdict = V::NO_DRAWING_NUMBER,
                     .code = code,
                     .table = SPEED_KEYWORDS,
                     .rest = rest_if_told(r, written)});
            cursor = skip_run(cursor, "0123456789-.+");
        }
        cursor = skip_run(cursor, AFTER_VALUE);
    }
}

// --- DEFAULT_EXTENSION ---

void apply_default_extension(PieceReader& r, char* text) {
    char* cursor = skip_run(text, BEFORE_QUOTE);
    FixedText<10>& extension = r.settings.defaultExtension;
    std::memset(extension.text, 0, sizeof extension.text);
    extension.text[0] = '.';
    if (*cursor == '\0') {
        tell(r, {.verdict = V::NO_OPENING_QUOTE, .code = SECTION_DEFAULT_EXTENSION});
        return;
    }
    if (*cursor != '\'') {
        tell(r, {.verdict = V::NO_OPENING_QUOTE,
                 .code = SECTION_DEFAULT_EXTENSION,
                 .value = std::string_view(cursor, 1)});
    }
    // The text is copied whole, so that a cut can be told; the field keeps
    // what it holds, and the cleared area terminates it.
    char copied[LINE_AREA];
    std::int16_t count = 0;
    copy_quoted(copied, sizeof copied, &count, &cursor);
    std::size_t kept = static_cast<std::size_t>(count);
    if (kept > extension.CAPACITY - 1)
        kept = extension.CAPACITY - 1;
    std::memcpy(extension.text + 1, copied, kept);
    if (r.observer == nullptr)
        return;
    tell(r,
         {.verdict = kept < static_cast<std::size_t>(count) ? V::EXTENSION_CUT : V::EXTENSION_SET,
          .code = SECTION_DEFAULT_EXTENSION,
          .value = std::string_view(copied, static_cast<std::size_t>(count))});
    if (*cursor != '\'') {
        tell(r, {.verdict = V::NO_CLOSING_QUOTE, .code = SECTION_DEFAULT_EXTENSION});
    } else if (cursor[1] != '\0') {
        tell(r, {.verdict = V::REST_IGNORED,
                 .code = SECTION_DEFAULT_EXTENSION,
                 .rest = r.rest_from(cursor + 1)});
    }
}

void apply_line(char* line, PlotSettings& settings, ConfigObserver* observer) {
    char* comment = std::strchr(line, ';');
    if (comment != nullptr)
        *comment = '\0';
    upper_case(line);
    strip_blanks(line);

    PieceReader r{settings, line, observer, observer != nullptr ? line : ""};
    if (*line == '\0') {
        tell(r, {.verdict = comment != nullptr ? V::COMMENT : V::BLANK});
        return;
    }
    std::int16_t section = 0;
    char* rest = nullptr;
    match_keyword(line, SECTION_KEYWORDS, SECTION_DELIMITERS, &section, &rest);
    switch (section) {
        case SECTION_MODEL:
            apply_model(r, rest);
            break;
        case SECTION_COMMUNICATION:
            apply_communication(r, rest);
            break;
        case SECTION_DEFAULT_EXTENSION:
            apply_default_extension(r, rest);
            break;
        case SECTION_PENS:
            apply_pens(r, rest);
            break;
        case SECTION_SPEED:
            apply_speed(r, rest);
            break;
        default:
            if (observer != nullptr) {
                tell(r,
                     {.verdict = section == NOT_FOUND ? V::UNKNOWN_SECTION : V::AMBIGUOUS_SECTION,
                      .table = SECTION_KEYWORDS,
                      .word = matched_word(line, SECTION_DELIMITERS),
                      .rest = r.rest_from(line)});
            }
            break;
    }
}

// Where the piece just read stands in the file: a piece that did not end
// its line is followed by the rest of that line.
struct PiecePosition {
    ConfigPiece piece;
    bool lineEnded = true;

    void advance(const char* text) {
        std::string_view read(text);
        if (lineEnded) {
            ++piece.lineNumber;
            piece.firstColumn = 1;
        } else {
            piece.firstColumn += static_cast<std::int32_t>(piece.text.size());
        }
        lineEnded = !read.empty() && read.back() == '\n';
        if (lineEnded)
            read.remove_suffix(1);
        piece.text = read;
    }
};

void apply_lines(std::FILE* file, PlotSettings& settings, ConfigObserver* observer) {
    char line[LINE_AREA];
    PiecePosition position;
    while (read_text_line(file, line, LINE_AREA)) {
        if (observer != nullptr && observer->piece_read != nullptr) {
            position.advance(line);
            observer->piece_read(position.piece, observer->context);
        }
        apply_line(line, settings, observer);
    }
    std::fclose(file);
    if (observer != nullptr)
        observer->opened = true;
}

}  // namespace

bool takes_origin_directive(std::int16_t model) {
    return model <= 9 || model == 50 || model == 51;
}

void apply_comm_value(PlotSettings& settings, std::int16_t key, std::int16_t value) {
    const CommRule* rule = comm_rule(key);
    if (rule != nullptr && rule->kind != ValueKind::NONE && rule->apply != nullptr)
        rule->apply(settings, value);
}

void apply_model_code(PlotSettings& settings, std::int16_t code) {
    settings.model = code;
    if (takes_origin_directive(code))
        settings.originDirective = 1;
}

std::FILE* open_plotter_config(PlotSettings& settings, LocateTrail* search) {
    FixedText<PATH_AREA>& path = settings.configPath;
    std::FILE* file = nullptr;
    if (locate_file(nullptr, path.data(), sizeof path.text, "", CONFIG_VARIABLE,
                    CONFIG_DEFAULT_NAME, 0, search) == LOCATE_FOUND) {
        file = open_text_file(path.c_str());
    }
    if (file == nullptr)
        path = message_text(MSG_NONE);
    return file;
}

void read_plotter_config(PlotSettings& settings, ConfigObserver* observer) {
    settings = default_settings();
    std::FILE* file =
        open_plotter_config(settings, observer != nullptr ? &observer->search : nullptr);
    if (file != nullptr)
        apply_lines(file, settings, observer);
}

bool apply_plotter_config_file(const char* path, PlotSettings& settings) {
    std::FILE* file = open_text_file(path);
    if (file == nullptr)
        return false;
    settings.configPath = existing_path(path);
    apply_lines(file, settings, nullptr);
    return true;
}

}  // namespace penspool
