// Where the resume records live, one file for each device and plot file:
// $XDG_STATE_HOME/penspool/ (else ~/.local/state/penspool/). A record's
// name is a hash of the device, the file's path and its inode, so another
// file or another plotter never takes it over, and a record read back is
// used only when it names that same device, path and inode. A record is
// written whole or not at all: into a temporary file in the same directory,
// flushed to the disk, then renamed over the old one.
#pragma once

#include <cstdint>
#include <string>

#include "resume/resume_record.h"

namespace penspool {

/// The records' directory: $XDG_STATE_HOME/penspool when that variable holds
/// an absolute path, else $HOME/.local/state/penspool; empty when neither
/// is known.
std::string resume_directory();
/// The file name of the record for `device` and the plot file `path` with
/// `inode`.
std::string resume_record_name(const std::string& device, const std::string& path,
                               std::uint64_t inode);
/// Writes `record` under its name into `directory`, made (with its parents,
/// private to the user) when missing. False, with the reason in `reason`,
/// when it cannot be written; an older record is then left as it was.
bool write_resume_record(const std::string& directory, const ResumeRecord& record,
                         std::string& reason);

enum class RecordLookup : std::uint8_t {
    FOUND,     ///< a well-formed record of this device, path and inode
    NONE,      ///< no record
    UNUSABLE,  ///< a file under the name that is malformed or names another file
};

/// Reads the record for `device`, `path` and `inode` from `directory` into
/// `record` (left as it was unless FOUND).
RecordLookup read_resume_record(const std::string& directory, const std::string& device,
                                const std::string& path, std::uint64_t inode, ResumeRecord& record);
/// Removes that record; true when there is none afterwards.
bool remove_resume_record(const std::string& directory, const std::string& device,
                          const std::string& path, std::uint64_t inode);

/// How a plot file stands against its record.
enum class PlotFileChange : std::uint8_t {
    NONE,
    UNREADABLE,  ///< it cannot be opened or read
    OTHER_FILE,  ///< another file is at the path (another inode)
    SIZE,
    TIME,      ///< the modification time moved
    CONTENTS,  ///< same size and time, other contents
};

/// Fills the file part of `record` (path as opened, size, modification
/// time, inode, SHA-256) from the file `path`; false when it cannot be read.
bool describe_plot_file(const std::string& path, ResumeRecord& record);
/// Whether the file at the record's path is still the one it describes.
PlotFileChange plot_file_change(const ResumeRecord& record);

}  // namespace penspool
