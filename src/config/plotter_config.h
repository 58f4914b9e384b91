// The plotter configuration file, plotter.plt or through DW_PLTR: model, line
// parameters, handshake, block characters, delay and default extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/keywords.h"

namespace penspool {

struct PlotSettings;

extern const KeywordEntry SECTION_KEYWORDS[];
extern const KeywordEntry MODEL_KEYWORDS[];
extern const KeywordEntry COMM_KEYWORDS[];
extern const KeywordEntry PARITY_KEYWORDS[];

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

/// Copies the defaults over the active record and applies the file; silent.
void read_plotter_config();
/// Finds and opens the file; sets configPath to its path, or to "NONE" and
/// returns null.
std::FILE* open_plotter_config();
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
