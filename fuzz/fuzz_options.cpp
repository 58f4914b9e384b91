// Option expansion: the input holds the value of PENSPOOL_OPT and the bodies
// of four response files r0 to r3, separated by NUL bytes. The command line
// is the program name and @r0, and any word may name @r0 to @r3 again, so
// nesting, self-reference and missing files all come from the input. The
// expanded vector then goes through the command line as the program does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/command_line.h"
#include "harness.h"
#include "support/options.h"

using namespace penspool;

namespace {

constexpr const char* OPTIONS_VARIABLE = "PENSPOOL_OPT";
constexpr std::size_t RESPONSE_FILES = 4;

void check_vector(char** words, std::int16_t count) {
    fuzz_check(words != nullptr && count >= 1, "the vector holds at least the program name");
    fuzz_check(std::strcmp(words[0], "penspool") == 0, "the program name comes first");
    for (std::int16_t i = 1; i < count; ++i) {
        fuzz_check(words[i] != nullptr, "every counted word is present");
        // Every word came out of splitting, which drops empty words and always
        // ends a word at a line feed.
        fuzz_check(words[i][0] != '\0', "no empty word");
        fuzz_check(std::strchr(words[i], '\n') == nullptr, "no word holds a line feed");
    }
    fuzz_check(words[count] == nullptr, "the vector ends after count words");
}

void expand(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto parts = split_bytes(input, '\0', RESPONSE_FILES + 1);
    set_fuzz_variable(0, OPTIONS_VARIABLE, parts[0]);
    for (std::size_t i = 0; i < RESPONSE_FILES; ++i) {
        write_fuzz_file("r" + std::to_string(i), i + 1 < parts.size() ? parts[i + 1] : "");
    }
    char program[] = "penspool";
    char response[] = "@r0";
    char* argv[] = {program, response, nullptr};
    std::int16_t count = 0;
    char** words = expand_options(OPTIONS_VARIABLE, 2, argv, &count);
    check_vector(words, count);
    parse_command_line(count, words);
}

}  // namespace

PENSPOOL_FUZZ_TARGET(expand, empty_standard_input)
