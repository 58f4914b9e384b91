// The file locator: the input's first byte picks the size of the result
// area, whether a handle place is passed and whether the host variable
// service is installed; the rest holds, separated by NUL bytes, the name as
// the user wrote it, the variable name, the default name or extension and the
// values of DW_PLTFILES, DW_PLTR, JOB and C (a missing part leaves that
// variable undefined, an empty one defines it empty). The search runs in a
// temporary directory that holds a few plot and configuration files.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "support/files.h"
#include "support/fixed_text.h"
#include "support/host_service.h"
#include "support/locator.h"

using namespace penspool;

namespace {

constexpr const char* VARIABLES[] = {"DW_PLTFILES", "DW_PLTR", "JOB", "C"};
constexpr std::size_t VARIABLE_COUNT = sizeof VARIABLES / sizeof VARIABLES[0];
constexpr std::size_t FIRST_VALUE = 3;
// The callers' areas, and a few small ones to show that the size is kept.
constexpr std::size_t RESULT_SIZES[] = {PATH_AREA, 130, 128, 16, 2, 1};

void make_tree() {
    const char* directories[] = {"SUB", "plots", "archive", "cfg", "dir.000", "[x]"};
    for (const char* d : directories) mkdir((fuzz_directory() + d).c_str(), 0700);
    const char* files[] = {"PART1.000",         "part2.plt",     "SUB/PART1.000", "plots/PART1.000",
                           "archive/PART3.PLT", "cfg/HP.PLT",    "plotter.plt",   "DW_PLTR.plt",
                           "with space.000",    "[x]/inner.000", "noext"};
    for (const char* f : files) write_fuzz_file(f, "IN;\n");
}

void locate(const std::uint8_t* data, std::size_t size) {
    std::uint8_t control = size > 0 ? data[0] : 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.empty())
        input.remove_prefix(1);
    std::vector<std::string> parts = split_bytes(input, '\0', FIRST_VALUE + VARIABLE_COUNT);
    for (std::size_t i = 0; i < VARIABLE_COUNT; ++i) {
        if (FIRST_VALUE + i < parts.size()) {
            set_fuzz_variable(i, VARIABLES[i], parts[FIRST_VALUE + i]);
        } else {
            clear_fuzz_variable(VARIABLES[i]);
        }
    }
    parts.resize(FIRST_VALUE > parts.size() ? FIRST_VALUE : parts.size());
    if ((control & 0x80) != 0)
        set_variable_lookup(host_variable);

    std::size_t resultSize = RESULT_SIZES[(control & 0x0F) % std::size(RESULT_SIZES)];
    // On the heap and exactly this size, so a write past it is caught.
    auto result = std::make_unique<char[]>(resultSize);
    int handle = 7;
    bool wantHandle = (control & 0x40) != 0;
    std::int16_t found = locate_file(wantHandle ? &handle : nullptr, result.get(), resultSize,
                                     parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), 0);
    fuzz_check(found == LOCATE_FOUND || found == LOCATE_MISSING || found == LOCATE_NOTHING,
               "the result is found, missing or nothing");
    fuzz_check(std::memchr(result.get(), '\0', resultSize) != nullptr,
               "the result path is terminated within its area");
    if (wantHandle)
        fuzz_check(handle == -1, "a handle place is set to -1");
    if (found == LOCATE_FOUND && resultSize == PATH_AREA) {
        fuzz_check(path_exists(result.get()), "a found path exists");
    }
}

void set_up() {
    make_tree();
}

}  // namespace

PENSPOOL_FUZZ_TARGET(locate, set_up)
