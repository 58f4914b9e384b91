// The keyword matcher shared by the configuration file and the command line,
// and the small text helpers of the configuration reader. A keyword is
// accepted written in full or as an abbreviation no other keyword shares, in
// either case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace penspool {

/// One keyword; a table ends with an entry whose code is 0.
struct KeywordEntry {
    const char* name;
    std::int16_t code;
};

constexpr std::int16_t KEYWORD_FOUND = 0;
constexpr std::int16_t NOT_FOUND = -1;
constexpr std::int16_t AMBIGUOUS = -2;
constexpr std::int16_t NOT_A_NUMBER = static_cast<std::int16_t>(0x8000);
/// Characters of a token the matcher compares; a longer token is not found.
constexpr std::size_t TOKEN_AREA = 52;

/// Matches the first token of `text` (ended by a character of `delimiters`,
/// which is overwritten with a terminator) against `table`. Returns
/// KEYWORD_FOUND with the entry's code in `code` and `cursor` past the
/// delimiter, or NOT_FOUND / AMBIGUOUS with the same value in `code` and
/// `cursor` at the start of `text`.
std::int16_t match_keyword(char* text, const KeywordEntry* table, const char* delimiters,
                           std::int16_t* code, char** cursor);
/// The names of `table` that begin with `token` (either case), in table
/// order: for a token match_keyword finds, its keyword comes first; for an
/// ambiguous one, these are the keywords it could mean (an empty token
/// begins every name). None for a token longer than TOKEN_AREA holds.
std::vector<std::string_view> keywords_beginning_with(const KeywordEntry* table,
                                                      std::string_view token);
/// The names of `table` that share the longest beginning with `token`
/// (either case), in table order; none when no name starts as it does.
std::vector<std::string_view> nearest_keywords(const KeywordEntry* table, std::string_view token);
/// The name of the first entry of `table` with `code`; "" when none has it.
const char* name_of(const KeywordEntry* table, std::int16_t code);
/// Leading characters in which `a` and `b` agree, up to the shorter length.
std::size_t prefix_length(const char* a, const char* b);
/// Upper-cases a to z in place; returns `text`.
char* upper_case(char* text);
/// Removes every space, tab, carriage return and line feed in place.
void strip_blanks(char* text);
/// Reads a decimal number at `*cursor` as "%u" or "%d" into 16 bits, then
/// passes the run of "0123456789-.+". 0, or NOT_A_NUMBER (nothing changed).
std::int16_t scan_number(char** cursor, const char* format, std::int16_t* value);
/// Skips the opening quote at `*cursor` and copies up to the closing single
/// quote ('' is one quote) into `destination`, at most `capacity` characters
/// (more are passed over, not stored); `count` gets the number stored. The
/// destination is not terminated. `*cursor` ends on the closing quote or the
/// end of the text.
void copy_quoted(char* destination, std::size_t capacity, std::int16_t* count, char** cursor);

}  // namespace penspool
