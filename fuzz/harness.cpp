#include "harness.h"

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "console/video.h"
#include "link/serial_kit.h"
#include "support/process_exit.h"
#include "testing/fake_kit.h"
#include "testing/memory_screen.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {

namespace {

std::string directory;
constexpr const char* STDIN_FILE = "standard-input";

// Each variable gets one buffer for the life of the process: putenv keeps
// the pointer, so rewriting the buffer changes the value with no allocation.
constexpr std::size_t VARIABLE_SLOTS = 8;
constexpr std::size_t VARIABLE_BUFFER = 8192;
struct VariableBuffer {
    char text[VARIABLE_BUFFER];
};
VariableBuffer variables[VARIABLE_SLOTS];

// Made once and removed at the process's end, when statics go.
const ScopedTempDir& private_directory() {
    static const ScopedTempDir made("fuzz");
    return made;
}

// The fuzzer reads its flags after the initialisation, so its arguments can
// still be rewritten here.
void make_paths_absolute(int* argc, char*** argv) {
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    std::string here = std::filesystem::current_path().string() + "/";
    auto absolute = [&](const std::string& path) {
        return path.empty() || path[0] == '/' ? path : here + path;
    };
    const std::string pathFlags[] = {
        "-artifact_prefix=",    "-exact_artifact_path=", "-dict=",
        "-merge_control_file=", "-features_dir=",        "-stop_file="};
    bool artifactsPlaced = false;
    for (int i = 0; i < *argc; ++i) {
        std::string word = (*argv)[i];
        if (i > 0 && !word.empty() && word[0] != '-')
            word = absolute(word);
        for (const std::string& flag : pathFlags) {
            if (word.starts_with(flag)) {
                word = flag + absolute(word.substr(flag.size()));
                if (flag == "-artifact_prefix=" || flag == "-exact_artifact_path=") {
                    artifactsPlaced = true;
                }
            }
        }
        words.push_back(word);
    }
    if (!artifactsPlaced)
        words.insert(words.begin() + 1, "-artifact_prefix=" + here);
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(words.size());
    *argv = pointers.data();
}

}  // namespace

void init_fuzz_target(int* argc, char*** argv) {
    if (!directory.empty())
        return;
    make_paths_absolute(argc, argv);
    const std::string& made = private_directory().path;
    if (made.empty() || chdir(made.c_str()) != 0) {
        std::perror("penspool fuzz: temporary directory");
        std::abort();
    }
    directory = made + "/";
    set_process_end_handler(throw_process_ended);
    reset_all_state();
}

const std::string& fuzz_directory() {
    return directory;
}

void write_fuzz_file(const std::string& name, std::string_view bytes) {
    std::FILE* file = std::fopen((directory + name).c_str(), "wb");
    if (file == nullptr) {
        std::perror(name.c_str());
        std::abort();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void set_standard_input(std::string_view bytes) {
    write_fuzz_file(STDIN_FILE, bytes);
    if (std::freopen((directory + STDIN_FILE).c_str(), "rb", stdin) == nullptr) {
        std::perror("penspool fuzz: standard input");
        std::abort();
    }
}

void reset_all_state() {
    reset_program_state();
    install_serial_kit(fake_serial_kit());
    install_video_services(memory_video_services());
}

void run_one(void (*body)(const std::uint8_t* data, std::size_t size), const std::uint8_t* data,
             std::size_t size) {
    reset_all_state();
    try {
        body(data, size);
    } catch (const ProcessEnded&) {
        // The program ended as it is meant to: an error exit or a usage stop.
    } catch (const std::runtime_error&) {
        // The in-memory screen's key script ran out: the scripted user has
        // stopped answering, which ends the input, not the fuzzer.
    }
    reset_all_state();
}

std::vector<std::string> split_bytes(std::string_view bytes, char separator, std::size_t limit) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < limit) {
        std::size_t at = bytes.find(separator);
        if (at == std::string_view::npos)
            break;
        parts.emplace_back(bytes.substr(0, at));
        bytes.remove_prefix(at + 1);
    }
    parts.emplace_back(bytes);
    return parts;
}

void fuzz_check(bool condition, const char* what) {
    if (condition)
        return;
    // Standard error may be closed for the target; the sanitizers' report
    // channel is not.
    std::string summary = std::string("penspool fuzz: broken rule: ") + what;
    __sanitizer_report_error_summary(summary.c_str());
    std::fprintf(stderr, "%s\n", summary.c_str());
    std::abort();
}

void set_fuzz_variable(std::size_t slot, const char* name, std::string_view value) {
    if (slot >= VARIABLE_SLOTS)
        std::abort();
    value = value.substr(0, value.find('\0'));
    char* text = variables[slot].text;
    std::snprintf(text, VARIABLE_BUFFER, "%s=%.*s", name, static_cast<int>(value.size()),
                  value.data());
    putenv(text);
}

void clear_fuzz_variable(const char* name) {
    unsetenv(name);
}

}  // namespace penspool
