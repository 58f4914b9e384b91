// The plotter configuration file, plotter.plt or through DW_PLTR: model, line
// parameters, handshake, block characters, delay and default extension.
#pragma once

#include <cstdio>

#include "config/keywords.h"

namespace penspool {

extern const KeywordEntry SECTION_KEYWORDS[];
extern const KeywordEntry MODEL_KEYWORDS[];
extern const KeywordEntry COMM_KEYWORDS[];
extern const KeywordEntry PARITY_KEYWORDS[];

constexpr const char* CONFIG_VARIABLE = "DW_PLTR";
constexpr const char* CONFIG_DEFAULT_NAME = "plotter.plt";

/// Copies the defaults over the active record and applies the file; silent.
void read_plotter_config();
/// Finds and opens the file; sets configPath to its path, or to "NONE" and
/// returns null.
std::FILE* open_plotter_config();

}  // namespace penspool
