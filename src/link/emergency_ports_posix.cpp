#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "link/emergency_ports.h"

namespace penspool {

namespace {

enum class Armed : int { NOTHING, TTY, SOCKET };

// One port's entry. `fd` is published only once `settings` hold what to give
// back; `lock` is written before `lockHeld` is set, and read only by whoever
// clears `lockHeld`.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<int> armed{static_cast<int>(Armed::NOTHING)};
    std::atomic<int> fd{-1};
    termios settings{};
    LockFile lock;
    std::atomic<bool> lockHeld{false};
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

Slot slots[EMERGENCY_SLOTS];

bool in_table(int slot) {
    return slot >= 0 && slot < EMERGENCY_SLOTS;
}

void close_armed(Slot& slot) {
    int fd = slot.fd.exchange(-1);
    if (fd < 0)
        return;
    if (slot.armed.load() == static_cast<int>(Armed::TTY)) {
        // What the driver still holds is dropped (close() cannot wait for
        // it) and the port gets its settings back.
        tcflush(fd, TCOFLUSH);
        tcsetattr(fd, TCSANOW, &slot.settings);
        ioctl(fd, TIOCNXCL);
    } else {
        // The connection is reset, which drops what the server has not yet
        // taken.
        linger reset{.l_onoff = 1, .l_linger = 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(fd);
}

}  // namespace

int take_emergency_slot() {
    for (int i = 0; i < EMERGENCY_SLOTS; ++i) {
        bool expected = false;
        if (slots[i].taken.compare_exchange_strong(expected, true))
            return i;
    }
    return -1;
}

void give_back_emergency_slot(int slot) {
    if (!in_table(slot))
        return;
    slots[slot].fd.store(-1);
    slots[slot].armed.store(static_cast<int>(Armed::NOTHING));
    slots[slot].taken.store(false);
}

void arm_emergency_tty(int slot, int fd, const termios& settings) {
    if (!in_table(slot))
        return;
    slots[slot].settings = settings;
    slots[slot].armed.store(static_cast<int>(Armed::TTY));
    slots[slot].fd.store(fd);
}

void arm_emergency_socket(int slot, int fd) {
    if (!in_table(slot))
        return;
    slots[slot].armed.store(static_cast<int>(Armed::SOCKET));
    slots[slot].fd.store(fd);
}

bool disarm_emergency_slot(int slot) {
    return !in_table(slot) || slots[slot].fd.exchange(-1) >= 0;
}

void hold_emergency_lock(int slot, const LockFile& lock) {
    if (!in_table(slot) || lock.path.empty())
        return;
    slots[slot].lock = lock;
    slots[slot].lockHeld.store(true);
}

void release_emergency_lock(int slot) {
    if (in_table(slot) && slots[slot].lockHeld.exchange(false))
        release_lock_file(slots[slot].lock);
}

void emergency_close_ports() {
    for (Slot& slot : slots) {
        if (!slot.taken.load())
            continue;
        close_armed(slot);
        if (slot.lockHeld.exchange(false))
            release_lock_file(slot.lock);
    }
}

}  // namespace penspool
