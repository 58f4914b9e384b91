// Texts from outside (device names, USB strings, file names, lines of a
// file) made safe to print on the user's terminal or into a script's input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace penspool {

/// The length of the UTF-8 sequence that `text` starts with, 0 when it
/// starts with none (a stray, overlong or cut sequence, a surrogate).
std::size_t utf8_sequence_length(std::string_view text);
/// `text` with every control character (C1 included) and every byte of
/// broken UTF-8 shown as "?", so nothing in it can steer a terminal.
std::string printable(std::string_view text);

}  // namespace penspool
