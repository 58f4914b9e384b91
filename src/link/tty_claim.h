// Claiming a tty device for one sender, the way the other programs of the
// system claim it, so that two senders never mix their bytes on one line.
//
// How it works: a device is taken in three ways, and one that another
// program holds in any of them is in use.
// - A UUCP lock file, LCK..NAME in the lock directory (run/lock, or var/lock
//   where that is missing, under $PENSPOOL_SYSROOT or "/"), holding the
//   holder's process id in ten characters and a line feed. It is written
//   whole under a name of its own and then linked into place, so nobody
//   reads half of one. A lock whose process has ended, or whose text names
//   no process, is stale and taken over. A lock directory this user cannot
//   write is no failure: the other two ways still hold.
// - An advisory lock (flock) on the device.
// - The exclusive open (TIOCEXCL), after which the system refuses every
//   further open of the device (EBUSY), except to root.
// NAME is the device with its links followed (a /dev/serial/by-id name leads
// to its tty), the part after /dev/ with each further "/" written as "_":
// LCK..ttyUSB0, LCK..pts_3.
#pragma once

#include <cstddef>
#include <string_view>

#include "link/serial_kit.h"
#include "support/fixed_text.h"

namespace penspool {

/// Bytes of a lock file's path.
constexpr std::size_t LOCK_PATH_AREA = PATH_AREA + NAME_AREA;
/// Bytes of a lock file's text.
constexpr std::size_t LOCK_TEXT_AREA = 16;
/// Bytes of a process's command name (the system keeps 15 characters).
constexpr std::size_t COMMAND_AREA = 32;
/// Bytes of the words that say why a device cannot be had.
constexpr std::size_t FAILURE_WORDS_AREA = 96;

/// The lock file's name for `device`, a path with its links followed:
/// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3; a device
/// outside /dev is named by the last part of its path.
FixedText<NAME_AREA> lock_file_name(std::string_view device);
/// The process id the text of a lock file names: ten characters and a line
/// feed ("      1234\n"; blanks before the digits and the line feed may be
/// missing), or the older form, the id as a 4-byte int; 0 when it names no
/// process.
int lock_file_pid(std::string_view text);
/// The text of the lock file of process `pid`: "%10d\n".
FixedText<LOCK_TEXT_AREA> lock_file_text(int pid);

/// Who holds a device, as far as it is known.
struct DeviceHolder {
    int pid = 0;                      ///< 0 when not known
    FixedText<COMMAND_AREA> command;  ///< "" when not known
};

/// "DEVICE is in use by process PID (COMMAND)", without what is not known:
/// "DEVICE is in use by process PID", "DEVICE is in use".
FixedText<KIT_PROBLEM_AREA> in_use_text(std::string_view device, const DeviceHolder& holder);
/// Why a device could not be opened or looked at, for the user, from the
/// call's errno: "permission denied (is your user in the dialout group?)",
/// "no such device", "input/output error", ...; the system's words in lower
/// case for the rarer ones.
FixedText<FAILURE_WORDS_AREA> device_failure_words(int error);

/// A lock file this process holds, in plain areas that a signal handler
/// can read.
struct LockFile {
    FixedText<LOCK_PATH_AREA> path;  ///< "" when none is held
    FixedText<LOCK_TEXT_AREA> text;  ///< what this process wrote into it
};

/// What taking a lock file gave.
struct LockClaim {
    bool inUse = false;   ///< another process that still runs holds the lock
    DeviceHolder holder;  ///< which, when in use
};

/// Takes the lock file of `device` (its links followed): not in use, with
/// `lock` naming the file made, or naming none where the lock directory
/// cannot be written; in use, with the process that holds it.
LockClaim take_lock_file(const char* device, LockFile& lock);
/// Removes the lock file when it still holds what this process wrote;
/// async-signal-safe.
void release_lock_file(const LockFile& lock);
/// The process that holds the advisory lock of the file `fd` is open on, as
/// the system's lock table names it; an unknown holder when it names none.
DeviceHolder advisory_lock_holder(int fd);
/// A process other than this one that has `device` (its links followed)
/// open; an unknown holder when none can be seen.
DeviceHolder open_device_holder(const char* device);

}  // namespace penspool
