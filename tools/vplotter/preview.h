// The picture of what was plotted (--preview), drawn by hp2xx.
#pragma once

#include <string>
#include <string_view>

namespace penspool::vplotter {

/// The move that hp2xx needs before a pen-down vector: without a positioned
/// move after start-up, IN or DF, its first vector crashes it.
constexpr char PREVIEW_GUARD[] = "PU0,0;";

/// The plotted bytes as hp2xx can take them: the guard at the start and
/// after every IN and DF instruction.
std::string preview_input(std::string_view plotted);

/// Draws `plotted` into the PNG file `pngPath` with hp2xx; says why on
/// standard error and returns false when no picture was made.
bool render_preview(const std::string& pngPath, std::string_view plotted);

}  // namespace penspool::vplotter
