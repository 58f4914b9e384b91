// The plotter configuration file, plotter.plt or through DW_PLTR: model, line
// parameters, handshake, block characters, delay and default extension.
//
// Reading is silent. A diagnosis hands the reader an observer, which learns
// every place the file was looked for and, piece by piece, every decision the
// reader took: what a key set, or why it set nothing. A normal run passes
// none, and the reader then only applies the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "config/keywords.h"
#include "support/locator.h"

namespace penspool {

struct PlotSettings;

extern const KeywordEntry SECTION_KEYWORDS[];
extern const KeywordEntry MODEL_KEYWORDS[];
extern const KeywordEntry COMM_KEYWORDS[];
extern const KeywordEntry PARITY_KEYWORDS[];
extern const KeywordEntry SPEED_KEYWORDS[];

/// The codes of SECTION_KEYWORDS.
constexpr std::int16_t SECTION_MODEL = 1;
constexpr std::int16_t SECTION_COMMUNICATION = 2;
constexpr std::int16_t SECTION_DEFAULT_EXTENSION = 3;
constexpr std::int16_t SECTION_PENS = 4;
constexpr std::int16_t SECTION_SPEED = 5;

/// The codes of SPEED_KEYWORDS.
constexpr std::int16_t SPEED_DOWN = 1;
constexpr std::int16_t SPEED_UP = 2;
constexpr std::int16_t SPEED_ACCELERATION = 3;
constexpr std::int16_t SPEED_LIFT = 4;
constexpr std::int16_t SPEED_CHANGE = 5;

/// The codes of COMM_KEYWORDS.
constexpr std::int16_t COMM_CHECKSUM = 1;
constexpr std::int16_t COMM_EOM = 2;
constexpr std::int16_t COMM_HANDSHAKE = 3;
constexpr std::int16_t COMM_NUMSYNC = 4;
constexpr std::int16_t COMM_SYNCVAL = 5;
constexpr std::int16_t COMM_RECORDSIZE = 6;
constexpr std::int16_t COMM_EOL1 = 7;
constexpr std::int16_t COMM_EOL2 = 8;
constexpr std::int16_t COMM_BAUD = 9;
constexpr std::int16_t COMM_PORT = 10;
constexpr std::int16_t COMM_PARITY = 11;
constexpr std::int16_t COMM_DATABITS = 12;
constexpr std::int16_t COMM_STOPBITS = 13;
constexpr std::int16_t COMM_DELAY = 14;

/// One row of the baud table: a BAUD value from `lowest` up to the next
/// row's selects this rate.
struct BaudRow {
    std::uint16_t lowest;
    std::int16_t baudCode;
    std::uint16_t baudRate;
};
/// The baud table, lowest rate first.
extern const BaudRow BAUD_ROWS[];
extern const std::size_t BAUD_ROW_COUNT;

constexpr const char* CONFIG_VARIABLE = "DW_PLTR";
constexpr const char* CONFIG_DEFAULT_NAME = "plotter.plt";

/// A line is read in pieces of at most this many characters.
constexpr int CONFIG_PIECE_LENGTH = 99;

/// What the reader made of one part of a piece.
enum class ConfigVerdict : std::int16_t {
    BLANK,                ///< nothing but blanks
    COMMENT,              ///< nothing but a comment
    UNKNOWN_SECTION,      ///< no section: the line is not applied
    AMBIGUOUS_SECTION,    ///< more than one section (or none named): not applied
    MODEL_SET,            ///< `model` set, `originDirective` too for its models
    UNKNOWN_MODEL,        ///< `model` -1
    AMBIGUOUS_MODEL,      ///< `model` -2, also when no name follows
    NO_KEYS,              ///< a COMMUNICATION section without keys
    KEY_SET,              ///< the key's setting now holds its value
    KEY_ADJUSTED,         ///< set, but to another value than the one read (BAUD=600)
    KEY_ALREADY,          ///< the value changes nothing, and the setting is as it asks
    KEY_NO_EFFECT,        ///< the value changes nothing, and the setting differs
    KEY_UNUSED,           ///< a key that is read and has no use here (NUMSYNC, ...)
    KEY_FORCED,           ///< the command line chose this setting: the key is not used
    NO_NUMBER,            ///< no number where the value should be: setting kept
    UNKNOWN_KEY,          ///< no key: the rest of the line is not read
    AMBIGUOUS_KEY,        ///< more than one key (or none): the rest is not read
    UNKNOWN_PARITY,       ///< no parity name: parity kept, the name tried as a key
    AMBIGUOUS_PARITY,     ///< more than one (or no) parity name: likewise
    EXTENSION_SET,        ///< `defaultExtension` set
    EXTENSION_CUT,        ///< set to the first 8 characters of a longer text
    NO_OPENING_QUOTE,     ///< the character taken as the opening quote is none
    NO_CLOSING_QUOTE,     ///< the extension runs to the end of the line
    REST_IGNORED,         ///< text after the model name or the extension, not read
    PENS_SET,             ///< `penStalls` set
    SPEED_SET,            ///< a SPEED key (`code`, a SPEED_* code) set
    NO_DRAWING_NUMBER,    ///< PENS or a SPEED key without a positive number: kept
    UNKNOWN_SPEED_KEY,    ///< no SPEED key: the rest of the line is not read
    AMBIGUOUS_SPEED_KEY,  ///< more than one SPEED key (or none): likewise
};

/// One piece of the file as read: a line, or 99 characters of a longer one.
struct ConfigPiece {
    std::int32_t lineNumber = 0;   ///< 1 for the first line of the file
    std::int32_t firstColumn = 1;  ///< where in its line the piece starts
    std::string_view text{};       ///< as read, without its line end
};

/// One decision about the piece last reported. The texts are upper case and
/// without blanks, as the reader sees them, and live during the call only.
struct ConfigDecision {
    ConfigVerdict verdict = ConfigVerdict::BLANK;
    std::int16_t code = 0;                ///< SECTION_* or, for a key, COMM_*; 0: none
    const KeywordEntry* table = nullptr;  ///< where `word` was looked up
    std::string_view word{};              ///< the word looked up in `table`
    std::string_view value{};             ///< the value as it stands
    std::string_view rest{};              ///< the text left unread
    std::int16_t number = 0;              ///< the number read for the value
};

/// Learns what read_plotter_config did. `search` and `opened` are filled in;
/// the two routines, where set, are called as the file is read, with
/// `settings` as the decision left the record the file is applied to.
struct ConfigObserver {
    LocateTrail search;   ///< every candidate tested, in order
    bool opened = false;  ///< the file found was opened and read
    void (*piece_read)(const ConfigPiece& piece, void* context) = nullptr;
    void (*decided)(const ConfigDecision& decision, const PlotSettings& settings,
                    void* context) = nullptr;
    void* context = nullptr;
};

/// True for the MODEL_KEYWORDS codes of the models that act on the
/// plot-origin directive.
bool takes_origin_directive(std::int16_t model);
/// Copies the defaults over `settings` (a send's active settings) and
/// applies the file; prints nothing. An `observer` is told each place tried
/// and each decision.
void read_plotter_config(PlotSettings& settings, ConfigObserver* observer = nullptr);
/// Finds and opens the file; sets the configPath of `settings` to its path,
/// or to "NONE" and returns null. A `search` trail gets every candidate tested.
std::FILE* open_plotter_config(PlotSettings& settings, LocateTrail* search = nullptr);
/// Applies every line of the configuration file at `path` to `settings`
/// and sets configPath to it; false (nothing changed) when it cannot be
/// opened.
bool apply_plotter_config_file(const char* path, PlotSettings& settings);
/// Applies a COMMUNICATION key (COMM_* code) with its number as a line of
/// the file does; for COMM_PARITY the number is a PARITY_KEYWORDS code. A
/// key that takes no number, or a value that the key ignores, changes
/// nothing.
void apply_comm_value(PlotSettings& settings, std::int16_t key, std::int16_t value);
/// Sets the model to a MODEL_KEYWORDS code as a MODEL line does, with
/// originDirective for the models that take the directive.
void apply_model_code(PlotSettings& settings, std::int16_t code);

}  // namespace penspool
