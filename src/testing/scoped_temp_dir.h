// A fresh directory for one test (or one test process), removed with all it
// holds when the object goes; and the current directory moved for as long as
// an object lives. It is made by mkdtemp as
// BASE/penspool-NAME-XXXXXX, with BASE $TMPDIR (else /tmp) unless the test
// names one, and its path is canonical, so it can be compared with the paths
// the program resolves. A test that needs a path of known length names the
// base: /tmp/penspool-e2e-XXXXXX is always 24 characters.
#pragma once

#include <string>

namespace penspool {

struct ScopedTempDir {
    /// Makes the directory; `path` stays empty when it cannot be made.
    explicit ScopedTempDir(const std::string& name, const std::string& base = "");
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    /// The directory joined with `relative`.
    std::string file(const std::string& relative) const { return path + "/" + relative; }

    std::string path;  ///< without a final "/"
};

/// The process works in `directory` until the object goes, then where it was.
struct ScopedCurrentDirectory {
    explicit ScopedCurrentDirectory(const std::string& directory);
    ~ScopedCurrentDirectory();
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

    std::string previous;
};

}  // namespace penspool
