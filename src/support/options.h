// Option expansion: the words of an environment variable stand before the
// command line's own, and every @file word is replaced by the words of that
// response file, nested up to three deep.
//
// Splitting a text into words (picocom style):
//   a  b   c        --> [a] [b] [c]
//   "my plot" x     --> [my plot] [x]
//   say \"hi\"      --> [say] ["hi"]
//   a\b             --> [a\b]
//   ""x             --> ["x]      (the second quote of a pair stays)
//   "a<LF>b c       --> [a] [b] [c]  (a line feed ends a word and any quote)
#pragma once

#include <cstdint>

namespace penspool {

constexpr int RESPONSE_NEST_LIMIT = 3;
constexpr int RESPONSE_LINE_AREA = 600;

/// Builds the expanded vector (program name, the variable's words, the
/// arguments with @files expanded), null-terminated; `count` gets its
/// length. Errors print on standard error and end the process with 1.
char** expand_options(const char* variableName, int argc, char** argv, std::int16_t* count);
/// Back to the program-start state (tests).
void reset_options();
/// reset_options, and frees the memory of every expansion made so far: the
/// vectors returned and their words are gone (for a process that expands
/// many times, such as a fuzz target).
void release_options();

}  // namespace penspool
