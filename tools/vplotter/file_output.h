// Writing the plotter's files: whole files that appear complete or not at
// all, and raw bytes to an open descriptor.
#pragma once

#include <cstddef>
#include <string>

namespace penspool::vplotter {

/// Writes all `n` bytes to `fd`, retrying short writes; false on failure.
bool write_all(int fd, const char* data, std::size_t n);

/// Writes `text` to `path` through a file beside it and a rename; false on
/// failure, leaving no partial file behind.
bool write_file_whole(const std::string& path, const std::string& text);

}  // namespace penspool::vplotter
