// What every fuzz target shares: a private working directory, the exit seam
// that turns an ending program into an exception, and the reset that puts
// every subsystem back to its program-start state between two inputs.
//
// A target runs one input through the program's own entry point for that
// kind of outside input. Whatever would end the process (report_and_exit, a
// usage error, an option-expansion error) throws ProcessEnded instead, and
// run_one catches it, so the fuzzer goes on with the next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penspool {

/// Makes the process's private temporary directory (once) and moves into
/// it; installs the throwing exit handler. Call from LLVMFuzzerInitialize
/// with its arguments: the fuzzer's relative paths (corpora, artifacts,
/// dictionary) are made absolute first, and crash inputs are written to the
/// directory the fuzzer was started in, not the private one.
void init_fuzz_target(int* argc, char*** argv);
/// The private temporary directory, with a final "/".
const std::string& fuzz_directory();
/// Writes `bytes` to `name` inside the private directory; aborts on failure.
void write_fuzz_file(const std::string& name, std::string_view bytes);
/// Replaces standard input by a file holding `bytes`.
void set_standard_input(std::string_view bytes);

/// reset_program_state, with the fake kit and the in-memory screen installed,
/// so nothing a target runs reaches a real port or the user's terminal.
void reset_all_state();
/// Runs `body` from a fresh state; an ending program (ProcessEnded) and a
/// scripted user who stops answering count as a normal end of the input. Resets again afterwards,
/// so nothing the run allocated survives it.
void run_one(void (*body)(const std::uint8_t* data, std::size_t size), const std::uint8_t* data,
             std::size_t size);

/// Splits `bytes` on `separator`; `limit` parts at most, the last one taking
/// the rest (separators included).
std::vector<std::string> split_bytes(std::string_view bytes, char separator, std::size_t limit);

/// Stops the process with a fuzzer-visible crash when `condition` is false:
/// an input broke a rule the program promises.
void fuzz_check(bool condition, const char* what);

/// Nothing more to set up before the first input.
inline void no_setup() {}
/// Nothing on standard input: a question that the run asks meets its end.
inline void empty_standard_input() {
    set_standard_input("");
}

/// Sets variable `name` of the environment to `value` (cut at a NUL) without
/// allocating per call, so millions of inputs do not grow the environment.
/// Each name keeps its own `slot` (0 to 7) for the life of the process.
void set_fuzz_variable(std::size_t slot, const char* name, std::string_view value);
/// Removes variable `name` from the environment.
void clear_fuzz_variable(const char* name);

}  // namespace penspool

/// Defines the fuzzer's two entry points: the initialisation runs
/// init_fuzz_target and then `setup` (a function of no arguments), and each
/// input runs through `body` by run_one.
#define PENSPOOL_FUZZ_TARGET(body, setup)                                               \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                      \
        penspool::init_fuzz_target(argc, argv);                                         \
        setup();                                                                        \
        return 0;                                                                       \
    }                                                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        penspool::run_one(body, data, size);                                            \
        return 0;                                                                       \
    }
