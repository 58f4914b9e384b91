// The pictures of what was plotted (--preview), drawn by hp2xx: one for each
// plot file received. A plotter cannot see where one file ends, so the
// pictures are cut where a plot file shows it starts or its page is done: a
// new sender, an IN (the first instruction of a plot file), and a page change
// (PG, FR, AF, AH; after it). A picture that draws nothing (say, the queries
// before an IN, or the line end after a PG) is left out. The first picture
// goes to the file named, the next ones beside it: preview.png,
// preview-2.png, preview-3.png, ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

/// The plotted bytes cut into pictures, the bytes of each sender starting at
/// its offset in `connectionStarts`; only pictures that draw are kept.
std::vector<std::string> split_pictures(std::string_view plotted,
                                        const std::vector<std::size_t>& connectionStarts);

/// The file of picture `number` (from 1): `pngPath` itself for the first,
/// else `pngPath` with "-number" before its extension.
std::string picture_path(const std::string& pngPath, std::size_t number);

/// Draws each picture of `plotted` into its file; how many were drawn.
std::size_t render_previews(const std::string& pngPath, std::string_view plotted,
                            const std::vector<std::size_t>& connectionStarts);

}  // namespace penspool::vplotter
