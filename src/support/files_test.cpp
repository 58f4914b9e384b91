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
#include <iterator>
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

bool write_text(const std::string& path, const std::string& text) {
    return static_cast<bool>(std::ofstream(path, std::ios::binary | std::ios::trunc) << text);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's last change is set well in the past, so that a change made in
// the test shows in the modification time however coarse the clock is.
bool make_old(const std::string& path) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// What becomes of a file while it is open, what its identity from the open
// then says of it once it was read to the end, and what a delete by the
// opened path does.
TEST_F(FilesTest, IdentityFromTheOpenTellsChangesAndGuardsTheDelete) {
    const std::string original = "0123456789";
    struct Case {
        const char* label;
        std::function<void(const std::string& path)> before;  ///< before the file is read
        std::function<void(const std::string& path)> after;   ///< once it was read
        FileChange expected;
        DeleteResult deleted;
        std::string left;  ///< what the path holds afterwards ("-" for nothing)
    };
    auto nothing = [](const std::string&) {};
    auto cut_to = [](off_t length) {
        return [length](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), length), 0); };
    };
    const std::vector<Case> cases = {
        {"unchanged", nothing, nothing, {}, DeleteResult::DELETED, "-"},
        {"renamed over, as an editor saves",
         [&](const std::string& p) {
             ASSERT_TRUE(write_text(p + ".new", "new drawing"));
             ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
         },
         nothing,
         {},
         DeleteResult::REPLACED,
         "new drawing"},
        {"moved away, another moved in under another case",
         [&](const std::string& p) {
             ASSERT_EQ(::rename(p.c_str(), path_of("archived.plt").c_str()), 0);
             ASSERT_TRUE(write_text(path_of("DRAWING.PLT.keep"), "kept"));
             ASSERT_EQ(
                 ::rename(path_of("DRAWING.PLT.keep").c_str(), path_of("Drawing.Plt").c_str()), 0);
         },
         nothing,
         {},
         DeleteResult::GONE,
         "-"},
        {"emptied", cut_to(0), nothing, {FileChange::SHORTENED, 10, 0}, DeleteResult::CHANGED, ""},
        {"cut short",
         cut_to(4),
         nothing,
         {FileChange::SHORTENED, 10, 4},
         DeleteResult::CHANGED,
         "0123"},
        {"emptied and filled again once read",
         cut_to(0),
         [](const std::string& p) { ASSERT_TRUE(write_text(p, "abcdefghij")); },
         {FileChange::SHORTENED, 10, 0},
         DeleteResult::CHANGED,
         "abcdefghij"},
        {"rewritten in place at its length",
         [](const std::string& p) {
             int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "abcdefghij", 10, 0), 10);
             ::close(fd);
         },
         nothing,
         {FileChange::REWRITTEN, 0, 0},
         DeleteResult::CHANGED,
         "abcdefghij"},
        {"still being written",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary | std::ios::app) << "ABCDE";
         },
         nothing,
         {FileChange::GROWN, 10, 15},
         DeleteResult::CHANGED,
         "0123456789ABCDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir);
        fs::create_directory(dir);
        const std::string path = path_of("drawing.plt");
        ASSERT_TRUE(write_text(path, original));
        ASSERT_TRUE(make_old(path));

        std::string opened;
        FileIdentity identity;
        int fd = open_for_reading(path_of("DRAWING.plt").c_str(), &opened, &identity);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(opened, path);
        EXPECT_TRUE(identity.known);
        EXPECT_EQ(identity.size, 10);
        c.before(path);
        unsigned char buffer[64];
        std::int64_t read = 0;
        for (int n; (n = read_bytes(fd, buffer, sizeof buffer)) > 0;) read += n;
        c.after(path);

        FileChange change = change_since_open(identity, open_file_identity(fd), read, true);
        EXPECT_EQ(change.kind, c.expected.kind);
        EXPECT_EQ(change.from, c.expected.from);
        EXPECT_EQ(change.to, c.expected.to);
        EXPECT_EQ(delete_opened_file(opened.c_str(), fd, identity), c.deleted);
        close_file(fd);
        EXPECT_EQ(fs::exists(path) ? read_text(path) : "-", c.left);
    }
}

// A reading that stopped before the end (a frame of a long drawing) is not
// judged by its count, and a file asked of nothing is no change.
TEST_F(FilesTest, ChangeNeedsTwoKnownIdentities) {
    const std::string path = path_of("drawing.plt");
    ASSERT_TRUE(write_text(path, "0123456789"));
    std::string opened;
    FileIdentity identity;
    int fd = open_for_reading(path.c_str(), &opened, &identity);
    ASSERT_GE(fd, 0);
    const FileIdentity now = open_file_identity(fd);
    EXPECT_EQ(change_since_open(identity, now, 4, false).kind, FileChange::NONE);
    EXPECT_EQ(change_since_open(identity, now, 4, true).kind, FileChange::SHORTENED);
    EXPECT_EQ(change_since_open(FileIdentity{}, now, 4, true).kind, FileChange::NONE);
    EXPECT_EQ(delete_opened_file(path.c_str(), fd, FileIdentity{}), DeleteResult::FAILED);
    EXPECT_TRUE(fs::exists(path));
    close_file(fd);
}

// A read at an offset takes the bytes there and leaves the reading of the
// file from its position as it was.
TEST_F(FilesTest, ReadsAtAnOffsetWithoutMoving) {
    const std::string path = path_of("drawing.plt");
    ASSERT_TRUE(write_text(path, "0123456789"));
    int fd = open_for_reading(path.c_str());
    ASSERT_GE(fd, 0);
    unsigned char first = 0;
    ASSERT_EQ(read_bytes(fd, &first, 1), 1);
    struct Case {
        std::int64_t offset;
        int count;
        std::string bytes;
    };
    const std::vector<Case> cases = {{3, 4, "3456"}, {8, 5, "89"}, {10, 1, ""}, {0, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        unsigned char buffer[8] = {};
        const int got = read_bytes_at(fd, c.offset, buffer, c.count);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(got)),
                  c.bytes);
    }
    unsigned char next = 0;
    EXPECT_EQ(read_bytes(fd, &next, 1), 1);
    EXPECT_EQ(next, '1');
    close_file(fd);
    unsigned char byte;
    EXPECT_EQ(read_bytes_at(-1, 0, &byte, 1), -1);
}

}  // namespace
}  // namespace penspool
