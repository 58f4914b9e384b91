/*
 * Ties a temporary directory and a change of working directory to object lifetimes: constructors
 * make or enter, destructors remove or go back. The destructors use the error_code overloads,
 * since an exception leaving one would end the process.
 */
#include "testing/scoped_temp_dir.h"

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace penspool {

ScopedTempDir::ScopedTempDir(const std::string& name, const std::string& base) {
    std::string root = base;
    if (root.empty()) {
        const char* variable = getenv("TMPDIR");
        root = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
    }
    std::string pattern = root + "/penspool-" + name + "-XXXXXX";
    // mkdtemp replaces the X's inside `pattern` itself, so afterwards it holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    char resolved[PATH_MAX];
    path = realpath(pattern.c_str(), resolved) != nullptr ? resolved : pattern;
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

// `previous` is recorded before the move.
ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& directory)
    : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(directory);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

}  // namespace penspool
