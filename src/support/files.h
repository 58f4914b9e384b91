// File services: the few things the program asks of the file system.
//
// Names came from a case-insensitive file system (plot files, plotter.plt,
// plotutil.rsc), so a name that does not exist exactly is matched without
// regard to case in its directory, and the real name on disk is used from
// then on. Both "\" and "/" separate directories.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace penspool {

/// The path as it exists on disk: `path` itself when it exists, else the
/// entry of its directory that matches its last part without regard to case
/// (each "\" taken as "/"); empty when neither exists.
std::string existing_path(const char* path);
/// True when `path` (or a case-insensitive match) exists; a directory counts.
bool path_exists(const char* path);
/// True when `path` is an existing directory (no case-insensitive match).
bool directory_exists(const char* path);
/// Which file a name led to, and its size and modification time, as seen
/// at one moment. Two looks are the same file when device and inode agree.
struct FileIdentity {
    bool known = false;  ///< false when the file could not be asked
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
};

/// How a file read from its start differs from what it was when opened.
struct FileChange {
    enum Kind { NONE, SHORTENED, GROWN, REWRITTEN };
    Kind kind = NONE;
    std::int64_t from = 0;  ///< with SHORTENED and GROWN: the size at the open
    std::int64_t to = 0;    ///< and the size it has now (or was read to)
};

/// What became of a delete of a file that was open.
enum class DeleteResult {
    DELETED,
    GONE,      ///< the path no longer leads anywhere: moved or deleted meanwhile
    REPLACED,  ///< the path leads to another file now
    CHANGED,   ///< the file is no longer as it was when it was opened
    FAILED,    ///< the delete itself failed, or the open file cannot be asked
};

/// Opens the file for reading bytes; returns a descriptor, or -1. Only a
/// regular file opens (not a directory, FIFO, socket or device), at once.
int open_for_reading(const char* path);
/// As open_for_reading; on success `openedPath` is the path opened (the real
/// name on disk) and `identity` the open file's identity.
int open_for_reading(const char* path, std::string* openedPath, FileIdentity* identity);
/// The identity of the open file now; not known when it cannot be asked.
FileIdentity open_file_identity(int fd);
/// How the file differs now (`now`, its identity at this moment) from
/// `opened`, when `bytesRead` were read from its start and the reading met
/// its end (`readToEnd`; otherwise the count is not judged). A size other
/// than at the open is SHORTENED or GROWN, a count read to the end other than
/// the size is the same, and a file of its old size whose modification time
/// moved is REWRITTEN. NONE when either identity is not known.
FileChange change_since_open(const FileIdentity& opened, const FileIdentity& now,
                             std::int64_t bytesRead, bool readToEnd);
/// Size in bytes of the open file, or -1 when it cannot be asked.
std::int64_t open_file_size(int fd);
/// Reads up to `count` bytes; the count read, 0 at the end, -1 on error.
int read_bytes(int fd, unsigned char* buffer, int count);
/// Reads up to `count` bytes from `offset` on, leaving the file's position
/// as it was; the count read, 0 at or past the end, -1 on error.
int read_bytes_at(int fd, std::int64_t offset, unsigned char* buffer, int count);
/// Positions the open file at its start; false on failure.
bool rewind_file(int fd);
/// Moves the read position of `fd` to `offset`; false when it cannot.
bool seek_file(int fd, std::int64_t offset);
/// Closes the descriptor; failures are not reported.
void close_file(int fd);
/// Deletes `path`, exactly as written (no case-insensitive match), only
/// while it still leads to the file open as `fd` and that file is still as
/// `opened` found it; the open file is left open. See DeleteResult.
DeleteResult delete_opened_file(const char* path, int fd, const FileIdentity& opened);
/// The current directory with a final "/", or empty when it cannot be read.
std::string current_directory();
/// True when the open stream `stream` is a terminal.
bool is_terminal(std::FILE* stream);
/// Opens a text file for reading (the existing_path rule applies), or null.
/// Only a regular file opens, as for open_for_reading. A UTF-8 byte-order
/// mark at its start is passed over.
std::FILE* open_text_file(const char* path);
/// Reads one piece of a text line into `buffer` of `size` bytes, as fgets
/// does: up to and including the line feed, at most size - 1 characters. A
/// carriage return right before a line feed is not part of the line. Returns
/// false when nothing was read (end of file or error).
bool read_text_line(std::FILE* file, char* buffer, int size);

}  // namespace penspool
