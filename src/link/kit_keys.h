// The kit's keyboard and Ctrl-Break, shared by every port I/O.
//
// How it works: once trapped, Ctrl-Break (SIGINT) sets a flag, queues a key
// of code 0 as the PC BIOS does, and writes a byte to a pipe, whose read end
// every wait of the kit watches beside the terminal's key descriptor, so a
// key or the break ends a wait at once. A key that came while the kit
// waited makes the sends refuse until the program has read it, so nothing
// more goes out before the program sees it. Looks at the keyboard that find
// nothing are spared for a while (KEYBOARD_REFRESH), since every wait
// watches the terminal anyway.
#pragma once

#include <cstdint>

#include "support/clock.h"

namespace penspool {

/// What one kit instance knows of the keys: the signal's flags and the
/// wake pipe are the process's, but whether a key came while this kit
/// waited, and when this kit last found the keyboard quiet, are its own.
struct KeyState {
    std::int16_t trapCount = 0;  ///< this kit's traps of Ctrl-Break
    bool keyCame = false;        ///< a key came while the kit waited; sends refuse until it is read
    /// Until then the keyboard counts as without a key: none was waiting at
    /// the last look, and no wait has seen the terminal readable since.
    Nanos keyboardQuietUntil = -1;
    int hungUpTerminal = -1;  ///< a terminal descriptor that reported a hang-up: not watched
};

/// Takes Ctrl-Break over for `keys`: 1 the first time, one more on each
/// further call; -1 when it cannot be trapped. The process traps it once,
/// for every kit that asks, until the last of them stops.
std::int16_t keys_trap_break(KeyState& keys);
/// For a process with no keyboard whose signals are another's (a server):
/// from now on a trap of Ctrl-Break counts, but leaves SIGINT as it is, so
/// no key and no break ever comes. Called once, before any kit traps it.
void keys_leave_break_alone();
/// Gives back this kit's traps of Ctrl-Break and forgets its keys.
void keys_stop(KeyState& keys);
/// 1 when Ctrl-Break was pressed since the last call (and clears it), else 0.
std::int16_t keys_break_pressed();
/// Whether a key or Ctrl-Break is waiting; never waits.
bool key_waiting_now(KeyState& keys);
/// True once a key came while the kit waited, until the program reads a key.
bool key_came_while_waiting(KeyState& keys);
/// Whether a key came while the kit waited, without looking again.
bool key_came(const KeyState& keys);
/// The next key; 0 for Ctrl-Break or when none came within `wait`.
std::uint16_t keys_read_key(KeyState& keys, Nanos wait);

/// The descriptors a wait watches for keys, -1 where there is none: the
/// terminal's (left out once it hung up) and the Ctrl-Break pipe's.
struct KeyWatch {
    int terminal = -1;
    int breakWake = -1;
};
KeyWatch key_watch(const KeyState& keys);

/// What a wait saw of the watched descriptors.
struct KeyWake {
    bool interrupted = false;     ///< a signal ended the wait
    bool terminal = false;        ///< the terminal was readable
    bool terminalHungUp = false;  ///< the terminal hung up
    bool breakWake = false;       ///< the Ctrl-Break pipe was readable
};
/// Takes note of what a wait saw: true when a key or Ctrl-Break came.
bool keys_after_wait(KeyState& keys, const KeyWake& wake);

}  // namespace penspool
