#include "config/plotter_config.h"

#include <cstring>

#include "driver/messages.h"
#include "driver/settings.h"
#include "support/files.h"
#include "support/locator.h"

namespace penspool {

const KeywordEntry SECTION_KEYWORDS[] = {
    {"MODEL", 1},
    {"COMMUNICATION", 2},
    {"DEFAULT_EXTENSION", 3},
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

constexpr int LINE_AREA = 100;

constexpr std::int16_t SECTION_MODEL = 1;
constexpr std::int16_t SECTION_COMMUNICATION = 2;
constexpr std::int16_t SECTION_DEFAULT_EXTENSION = 3;

constexpr const char* SECTION_DELIMITERS = " =/(:";
constexpr const char* MODEL_DELIMITERS = "=,) ";
constexpr const char* LIST_OPENING = "=()";
constexpr const char* KEY_DELIMITERS = "=,) ";
constexpr const char* PARITY_DELIMITERS = "=,)";
constexpr const char* AFTER_VALUE = "=(), ";
constexpr const char* BEFORE_QUOTE = "=";

char* skip_run(char* text, const char* set) {
    while (*text != '\0' && std::strchr(set, *text) != nullptr) ++text;
    return text;
}

// --- MODEL ---

bool takes_origin_directive(std::int16_t model) {
    return model <= 9 || model == 50 || model == 51;
}

void apply_model(char* text, PlotSettings& settings) {
    char* rest = nullptr;
    if (match_keyword(text, MODEL_KEYWORDS, MODEL_DELIMITERS, &settings.model, &rest) ==
        KEYWORD_FOUND) {
        apply_model_code(settings, settings.model);
    }
}

// --- COMMUNICATION ---

void set_baud(PlotSettings& s, std::int16_t value) {
    auto rate = static_cast<std::uint16_t>(value);
    const BaudRow* row = &BAUD_ROWS[0];
    for (const BaudRow& candidate : BAUD_ROWS) {
        if (rate >= candidate.lowest)
            row = &candidate;
    }
    s.baudCode = row->baudCode;
    s.baudRate = row->baudRate;
}

void set_eom(PlotSettings& s, std::int16_t value) {
    s.eomChar = static_cast<std::uint8_t>(value & 0xFF);
}

void set_sync(PlotSettings& s, std::int16_t value) {
    s.syncChar = static_cast<std::uint8_t>(value & 0xFF);
}

void set_handshake(PlotSettings& s, std::int16_t value) {
    if (s.handshakeForced != 0 || value < 0 || value > 2)
        return;
    s.handshake = value;
    if (value == 2)
        s.ackNak = 1;
    if (value == 1)
        s.modemControl = 0;
}

void set_port(PlotSettings& s, std::int16_t value) {
    if (s.portForced == 0)
        s.port = static_cast<std::int16_t>(value - 1);
}

void set_data_bits(PlotSettings& s, std::int16_t value) {
    if (value == 7)
        s.dataBits = 0;
}

void set_stop_bits(PlotSettings& s, std::int16_t value) {
    if (value == 2)
        s.stopBits = 1;
}

void set_delay(PlotSettings& s, std::int16_t value) {
    if (value > 0)
        s.delay = value;
}

// `code` is a PARITY_KEYWORDS code.
void set_parity(PlotSettings& s, std::int16_t code) {
    s.parity = static_cast<std::int16_t>(code - 1);
}

enum class ValueKind { NONE, UNSIGNED, SIGNED, PARITY_NAME };

struct CommRule {
    std::int16_t code;
    ValueKind kind;
    void (*apply)(PlotSettings&, std::int16_t);  // null: read and discarded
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
void apply_parity(char** cursor, PlotSettings& settings) {
    std::int16_t code = 0;
    char* rest = nullptr;
    if (match_keyword(*cursor, PARITY_KEYWORDS, PARITY_DELIMITERS, &code, &rest) == KEYWORD_FOUND) {
        set_parity(settings, code);
    }
    *cursor = rest;
}

void apply_value(const CommRule& rule, char** cursor, PlotSettings& settings) {
    if (rule.kind == ValueKind::NONE)
        return;
    if (rule.kind == ValueKind::PARITY_NAME) {
        apply_parity(cursor, settings);
        return;
    }
    std::int16_t value = 0;
    const char* format = rule.kind == ValueKind::UNSIGNED ? "%u" : "%d";
    if (scan_number(cursor, format, &value) != 0)
        return;
    if (rule.apply != nullptr)
        rule.apply(settings, value);
}

void apply_communication(char* text, PlotSettings& settings) {
    char* cursor = skip_run(text, LIST_OPENING);
    while (*cursor != '\0') {
        std::int16_t code = 0;
        char* rest = nullptr;
        if (match_keyword(cursor, COMM_KEYWORDS, KEY_DELIMITERS, &code, &rest) != KEYWORD_FOUND) {
            return;
        }
        cursor = rest;
        if (const CommRule* rule = comm_rule(code))
            apply_value(*rule, &cursor, settings);
        cursor = skip_run(cursor, AFTER_VALUE);
    }
}

// --- DEFAULT_EXTENSION ---

void apply_default_extension(char* text, PlotSettings& settings) {
    char* cursor = skip_run(text, BEFORE_QUOTE);
    FixedText<10>& extension = settings.defaultExtension;
    std::memset(extension.text, 0, sizeof extension.text);
    extension.text[0] = '.';
    // The cleared area terminates whatever is copied after the point; a
    // longer text is cut to what the area holds.
    std::int16_t count = 0;
    copy_quoted(extension.text + 1, extension.CAPACITY - 1, &count, &cursor);
}

void apply_line(char* line, PlotSettings& settings) {
    if (char* comment = std::strchr(line, ';'))
        *comment = '\0';
    upper_case(line);
    strip_blanks(line);
    if (*line == '\0')
        return;

    std::int16_t section = 0;
    char* rest = nullptr;
    match_keyword(line, SECTION_KEYWORDS, SECTION_DELIMITERS, &section, &rest);
    switch (section) {
        case SECTION_MODEL:
            apply_model(rest, settings);
            break;
        case SECTION_COMMUNICATION:
            apply_communication(rest, settings);
            break;
        case SECTION_DEFAULT_EXTENSION:
            apply_default_extension(rest, settings);
            break;
        default:
            break;
    }
}

void apply_lines(std::FILE* file, PlotSettings& settings) {
    char line[LINE_AREA];
    while (read_text_line(file, line, LINE_AREA)) apply_line(line, settings);
    std::fclose(file);
}

}  // namespace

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

std::FILE* open_plotter_config() {
    FixedText<PATH_AREA>& path = active_settings().configPath;
    std::FILE* file = nullptr;
    if (locate_file(nullptr, path.data(), sizeof path.text, "", CONFIG_VARIABLE,
                    CONFIG_DEFAULT_NAME, 0) == LOCATE_FOUND) {
        file = open_text_file(path.c_str());
    }
    if (file == nullptr)
        path = message_text(MSG_NONE);
    return file;
}

void read_plotter_config() {
    active_settings() = default_settings();
    std::FILE* file = open_plotter_config();
    if (file != nullptr)
        apply_lines(file, active_settings());
}

bool apply_plotter_config_file(const char* path, PlotSettings& settings) {
    std::FILE* file = open_text_file(path);
    if (file == nullptr)
        return false;
    settings.configPath = existing_path(path);
    apply_lines(file, settings);
    return true;
}

}  // namespace penspool
