// The file locator: turns a file name as the user wrote it into the path of
// an existing file, from the current directory, the entries of a variable
// and a default name or extension, with the VAR:name form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace penspool {

constexpr std::int16_t LOOKUP_FOUND = 0;
constexpr std::int16_t LOOKUP_NOT_FOUND = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t LOCATE_FOUND = 0;
constexpr std::int16_t LOCATE_MISSING = -1;
constexpr std::int16_t LOCATE_NOTHING = static_cast<std::int16_t>(0x8000);
/// Bytes of the area a variable's value is read into: longer lists are cut.
constexpr std::int16_t VARIABLE_AREA = 512;

/// Reads variable `name`. With `result` (of `size` bytes) copies the value,
/// cut and terminated, empty when there is none; with none (size 0) only
/// tells whether it is defined. LOOKUP_FOUND or LOOKUP_NOT_FOUND.
using VariableLookup = std::int16_t (*)(char* result, const char* name, std::int16_t size);

/// Installs the routine every later lookup goes through (null: environment).
void set_variable_lookup(VariableLookup lookup);
/// Looks `name` up through the installed routine, else the environment.
std::int16_t lookup_variable(char* result, const char* name, std::int16_t size);

/// Finds the file: LOCATE_FOUND with its real path in `resultPath`, else
/// LOCATE_MISSING or LOCATE_NOTHING with the last candidate built there.
/// `handle`, when given, is set to -1. `flags` 0 asks for an existence test.
std::int16_t locate_file(int* handle, char* resultPath, std::size_t resultSize,
                         const char* userSpec, const char* variableName,
                         const char* defaultSpec, std::int16_t flags);

}  // namespace penspool
