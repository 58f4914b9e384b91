// The ports and lock files the process holds, for the emergency close that
// a signal handler makes as the process ends.
//
// Every open port takes a slot of a fixed table for as long as it is open:
// its descriptor with the settings to give back (a tty) or its socket (a
// serial server's connection), and the lock file it holds with the text
// this process wrote into it. A signal handler walks the table and closes
// what is armed; whichever close comes first, the port's own or the
// emergency one, is the one that acts. The table is the process's, since a
// signal ends every port of the process at once; everything in it is set
// before it is published through an atomic, so the handler reads no half-
// written slot and takes no lock.
#pragma once

#include <termios.h>

#include "link/tty_claim.h"

namespace penspool {

/// How many ports the process can hold open at once with an emergency close.
constexpr int EMERGENCY_SLOTS = 32;

/// Takes a free slot for a port: its number, or -1 when every slot is
/// taken (the port then opens without an emergency close).
int take_emergency_slot();
/// Gives `slot` back once its port is closed and its lock released.
void give_back_emergency_slot(int slot);

/// Arms `slot` for a tty: an emergency close drops what it holds, gives it
/// `settings` back and closes it.
void arm_emergency_tty(int slot, int fd, const termios& settings);
/// Arms `slot` for a socket: an emergency close resets the connection.
void arm_emergency_socket(int slot, int fd);
/// Takes the port of `slot` back from the emergency close: true when it is
/// still open (its owner closes it), false when an emergency close came
/// first (nothing of the port may be touched any more). -1 is no slot: true.
bool disarm_emergency_slot(int slot);

/// Notes that the port of `slot` holds `lock`, which is released once, by
/// whichever close comes first.
void hold_emergency_lock(int slot, const LockFile& lock);
/// Releases the lock file of `slot` when it still holds it; async-signal-safe.
void release_emergency_lock(int slot);

/// Closes every armed port at once, without waiting for what it holds, and
/// removes every lock file still held; async-signal-safe.
void emergency_close_ports();

}  // namespace penspool
