// The kit's keyboard and Ctrl-Break on POSIX: SIGINT and a self-pipe.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "console/video.h"
#include "link/kit_keys.h"

namespace penspool {

namespace {

constexpr int MAX_BREAK_KEYS = 16;
/// How old a look at the keyboard that found no key may be.
constexpr Nanos KEYBOARD_REFRESH = 50 * MILLISECOND;
/// Longest single wait for a key, so that Ctrl-Break is seen meanwhile.
constexpr Nanos KEY_SLICE = 10 * MILLISECOND;

// The process's trap of Ctrl-Break, shared by every kit that asked for it;
// taken and given back under `trapGuard`, which no send waits on.
struct BreakTrap {
    int trappers = 0;  ///< kit traps that have not been given back
    struct sigaction savedInterrupt {};
};
BreakTrap trap;
std::mutex trapGuard;
/// Set once, before any trap: traps leave SIGINT to the process.
std::atomic<bool> breakLeftAlone{false};
/// Readable once Ctrl-Break came, so a wait ends at once.
std::atomic<int> breakWakeRead{-1};

// Set from the SIGINT handler: lock-free atomics only. The handler also
// writes a byte to the wake pipe, whose read end every wait watches.
std::atomic<bool> breakFlag{false};
std::atomic<int> breakKeys{0};
std::atomic<int> breakWakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) {
    breakFlag.store(true);
    if (breakKeys.load() < MAX_BREAK_KEYS)
        breakKeys.fetch_add(1);
    int wake = breakWakeWrite.load();
    if (wake >= 0) {
        int saved = errno;
        (void)!write(wake, "", 1);
        errno = saved;
    }
}

void close_break_wake() {
    int wake = breakWakeWrite.exchange(-1);
    if (wake >= 0)
        close(wake);
    int readEnd = breakWakeRead.exchange(-1);
    if (readEnd >= 0)
        close(readEnd);
}

void empty_break_wake() {
    char bytes[16];
    int readEnd = breakWakeRead.load();
    while (readEnd >= 0 && read(readEnd, bytes, sizeof bytes) > 0) {
    }
}

bool take_break_key() {
    int waiting = breakKeys.load();
    while (waiting > 0) {
        if (breakKeys.compare_exchange_weak(waiting, waiting - 1))
            return true;
    }
    return false;
}

}  // namespace

void keys_leave_break_alone() {
    breakLeftAlone.store(true);
}

std::int16_t keys_trap_break(KeyState& keys) {
    if (breakLeftAlone.load())
        return ++keys.trapCount;
    if (keys.trapCount == 0) {
        std::lock_guard<std::mutex> guard(trapGuard);
        if (trap.trappers == 0) {
            int wake[2];
            if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
                return -1;
            breakWakeRead.store(wake[0]);
            breakWakeWrite.store(wake[1]);
            struct sigaction action {};
            action.sa_handler = on_interrupt;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            if (sigaction(SIGINT, &action, &trap.savedInterrupt) != 0) {
                close_break_wake();
                return -1;
            }
        }
        ++trap.trappers;
    }
    return ++keys.trapCount;
}

void keys_stop(KeyState& keys) {
    if (keys.trapCount > 0 && !breakLeftAlone.load()) {
        std::lock_guard<std::mutex> guard(trapGuard);
        if (--trap.trappers == 0) {
            sigaction(SIGINT, &trap.savedInterrupt, nullptr);
            close_break_wake();
            breakFlag.store(false);
            breakKeys.store(0);
        }
    }
    keys = KeyState{};
}

std::int16_t keys_break_pressed() {
    return breakFlag.exchange(false) ? 1 : 0;
}

// After a look that found no key the keyboard is looked at again only once
// KEYBOARD_REFRESH has passed or a wait has seen the terminal readable: a
// key that comes makes it readable, and every wait of the kit watches it, so
// the looks in between (a system call each, asked for before every
// hand-over) are spared. The refresh bounds how long a key that someone else
// took into the terminal's queue can go unseen.
bool key_waiting_now(KeyState& keys) {
    if (breakKeys.load() > 0)
        return true;
    Nanos at = monotonic_now();
    if (at < keys.keyboardQuietUntil)
        return false;
    bool waiting = video_key_waiting();
    keys.keyboardQuietUntil = !waiting && video_key_descriptor() >= 0 ? at + KEYBOARD_REFRESH : -1;
    return waiting;
}

bool key_came_while_waiting(KeyState& keys) {
    if (key_waiting_now(keys))
        keys.keyCame = true;
    return keys.keyCame;
}

bool key_came(const KeyState& keys) {
    return keys.keyCame;
}

// Waits a bounded time for a key and answers 0 when none came, so a run
// without a keyboard cannot hang here.
std::uint16_t keys_read_key(KeyState& keys, Nanos wait) {
    keys.keyCame = false;
    keys.keyboardQuietUntil = -1;  // more keys may be queued behind this one
    const Nanos deadline = monotonic_now() + wait;
    for (;;) {
        if (take_break_key())
            return 0;
        if (video_key_waiting())
            return video_read_key();
        if (monotonic_now() >= deadline)
            return 0;
        video_wait_for_key(static_cast<int>(KEY_SLICE / MILLISECOND));
    }
}

// A terminal that has hung up would answer every wait at once, so it is
// left out.
KeyWatch key_watch(const KeyState& keys) {
    int terminal = video_key_descriptor();
    return KeyWatch{.terminal = terminal == keys.hungUpTerminal ? -1 : terminal,
                    .breakWake = breakWakeRead.load()};
}

bool keys_after_wait(KeyState& keys, const KeyWake& wake) {
    if (wake.terminalHungUp)
        keys.hungUpTerminal = video_key_descriptor();
    // Interrupted (a resize, or the break) or the terminal readable: look.
    if (!wake.interrupted && !wake.terminal && !wake.breakWake)
        return false;
    keys.keyboardQuietUntil = -1;
    empty_break_wake();
    return key_came_while_waiting(keys);
}

}  // namespace penspool
