// The file locator: turns a file name as the user wrote it into the path of
// an existing file, from the current directory, the entries of a variable
// and a default name or extension, with the VAR:name form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace penspool {

constexpr std::int16_t LOOKUP_FOUND = 0;
constexpr std::int16_t LOOKUP_NOT_FOUND = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t LOCATE_FOUND = 0;
constexpr std::int16_t LOCATE_MISSING = -1;
constexpr std::int16_t LOCATE_NOTHING = static_cast<std::int16_t>(0x8000);
/// Bytes of the area a variable's value is read into: longer lists are cut.
constexpr std::int16_t VARIABLE_AREA = 512;

/// Where a candidate's missing parts came from.
enum class CandidateSource : std::int16_t {
    AS_WRITTEN,         ///< a name holding a colon, tried as it stands
    CURRENT_DIRECTORY,  ///< the current directory
    LIST_ENTRY,         ///< an entry of a variable's value
    VARIABLE_NAME,      ///< a variable without a value: its name is the entry
};

/// One candidate that locate_file built and tested.
struct TriedCandidate {
    CandidateSource source = CandidateSource::CURRENT_DIRECTORY;
    std::string variable;                  ///< the variable of a LIST_ENTRY or VARIABLE_NAME
    std::string entry;                     ///< a LIST_ENTRY as it stands in the value
    bool entryIsDirectory = false;         ///< the entry names an existing directory
    std::string path;                      ///< as tested; the name on disk when found
    std::int16_t result = LOCATE_NOTHING;  ///< LOCATE_FOUND, LOCATE_MISSING or LOCATE_NOTHING
    bool tooLong = false;                  ///< the path did not fit a path area and was not asked
};

/// Every candidate of one locate_file call, in the order tested.
struct LocateTrail {
    std::vector<TriedCandidate> tried;
};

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
/// With a `trail`, each candidate is added to it as it is tested.
std::int16_t locate_file(int* handle, char* resultPath, std::size_t resultSize,
                         const char* userSpec, const char* variableName, const char* defaultSpec,
                         std::int16_t flags, LocateTrail* trail = nullptr);

}  // namespace penspool
