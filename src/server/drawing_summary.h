// What a job draws, told at its start: the extent, the pens and the
// estimated plot time of its document, read as the --describe option reads
// a plot file, for the model and the speeds of the printer's device URI.
#pragma once

#include <string>

namespace penspool::server {

/// The summary of `file` for the plotter of `deviceUri`: "not HP-GL" for a
/// file of another language.
std::string drawing_summary(const std::string& file, const std::string& deviceUri);

}  // namespace penspool::server
