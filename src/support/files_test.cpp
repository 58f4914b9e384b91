/*
 * Checks which kinds of file the two open functions accept, and that neither blocks. Each case
 * creates a file system entry in a temporary directory, then asks for it in different case through
 * open_for_reading and open_text_file. Both calls run under a deadline, so a blocking open shows
 * up as a failed expectation. What does open is read back to show that the descriptor or stream is
 * usable.
 */
#include "support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds OPEN_DEADLINE{10};

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so nothing is created
        // relative to an empty path.
        ASSERT_FALSE(temp.path.empty());
        dir = temp.path;
    }
    std::string path_of(const std::string& name) const { return (dir / name).string(); }

    ScopedTempDir temp{"files"};
    fs::path dir;
};

// Runs `open` on its own thread. An open that is still waiting at the
// deadline is released by a writer on the FIFO, so the test fails instead
// of hanging; `waited` tells whether that was needed.
template <typename Result>
Result open_with_deadline(const std::function<Result()>& open, const std::string& path,
                          bool* waited) {
    // The async policy forces a separate thread; a deferred call would run only inside get(),
    // where no deadline applies.
    std::future<Result> opened = std::async(std::launch::async, open);
    *waited = opened.wait_for(OPEN_DEADLINE) != std::future_status::ready;
    if (*waited) {
        // With O_NONBLOCK, opening a FIFO for writing fails at once if no reader is there, so this
        // thread cannot get stuck too. If a reader is waiting, the open succeeds and releases it,
        // and get() below can return.
        int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return opened.get();
}

bool make_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly shorter than sun_path, because strcpy also writes the terminator.
    if (fd < 0 || path.size() >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, path.c_str());
    // bind creates the entry in the file system, and it stays there after the descriptor is
    // closed, which is all the test needs.
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Anything that is not a regular file cannot be opened, and asking never
// waits: an open of a FIFO would block until some writer came along.
TEST_F(FilesTest, OnlyRegularFilesOpenAndNothingWaits) {
    struct Case {
        const char* label;
        std::function<bool(const std::string&)> make;
        bool opens;
    };
    auto regular = [](const std::string& p) { return static_cast<bool>(std::ofstream(p) << "x"); };
    auto fifo = [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; };
    const std::vector<Case> cases = {
        {"regular file", regular, true},
        {"link to a regular file",
         [&](const std::string& p) {
             // The target gets its own name beside the link. "file1.target" cannot be mistaken for
             // "FILE1", since the lookup compares whole names.
             return regular(p + ".target") && ::symlink((p + ".target").c_str(), p.c_str()) == 0;
         },
         true},
        {"directory", [](const std::string& p) { return fs::create_directory(p); }, false},
        {"FIFO", fifo, false},
        {"link to a FIFO",
         [&](const std::string& p) {
             return fifo(p + ".target") && ::symlink((p + ".target").c_str(), p.c_str()) == 0;
         },
         false},
        {"socket", make_socket, false},
        {"device", [](const std::string& p) { return ::symlink("/dev/null", p.c_str()) == 0; },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = "file" + std::to_string(n++);
        std::string path = path_of(name);
        ASSERT_TRUE(c.make(path));
        // Both ways in take the name without regard to case.
        std::string asked = path_of("FILE" + name.substr(4));

        bool waited = false;
        // `path` is the name as created, since the release in open_with_deadline opens it
        // directly, without the case-insensitive lookup.
        int fd =
            open_with_deadline<int>([&] { return open_for_reading(asked.c_str()); }, path, &waited);
        EXPECT_FALSE(waited) << "open_for_reading waited";
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd >= 0 && c.opens) {
            unsigned char byte = 0;
            EXPECT_EQ(read_bytes(fd, &byte, 1), 1);
            EXPECT_EQ(byte, 'x');
        }
        // Needs no check, as close_file ignores a negative descriptor.
        close_file(fd);

        std::FILE* file = open_with_deadline<std::FILE*>(
            [&] { return open_text_file(asked.c_str()); }, path, &waited);
        EXPECT_FALSE(waited) << "open_text_file waited";
        EXPECT_EQ(file != nullptr, c.opens);
        if (file != nullptr) {
            char line[4];
            if (c.opens) {
                // The file holds "x" with no line feed, so this also covers a last line ended by
                // the end of the file.
                EXPECT_TRUE(read_text_line(file, line, sizeof line));
                EXPECT_STREQ(line, "x");
            }
            std::fclose(file);
        }
    }
}

}  // namespace
}  // namespace penspool
