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
/// Opens the file for reading bytes; returns a descriptor, or -1. Only a
/// regular file opens (not a directory, FIFO, socket or device), at once.
int open_for_reading(const char* path);
/// Size in bytes of the open file, or -1 when it cannot be asked.
std::int64_t open_file_size(int fd);
/// Reads up to `count` bytes; the count read, 0 at the end, -1 on error.
int read_bytes(int fd, unsigned char* buffer, int count);
/// Positions the open file at its start; false on failure.
bool rewind_file(int fd);
/// Closes the descriptor; failures are not reported.
void close_file(int fd);
/// Deletes the file; false on failure.
bool delete_file(const char* path);
/// The current directory with a final "/", or empty when it cannot be read.
std::string current_directory();
/// True when the open stream `stream` is a terminal.
bool is_terminal(std::FILE* stream);
/// Opens a text file for reading (the existing_path rule applies), or null.
/// Only a regular file opens, as for open_for_reading.
std::FILE* open_text_file(const char* path);
/// Reads one piece of a text line into `buffer` of `size` bytes, as fgets
/// does: up to and including the line feed, at most size - 1 characters. A
/// carriage return right before a line feed is not part of the line. Returns
/// false when nothing was read (end of file or error).
bool read_text_line(std::FILE* file, char* buffer, int size);

}  // namespace penspool
