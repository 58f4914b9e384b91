/* The unplugged line of unplugged_line.h. Like the modem lines, it
 * allocates nothing, so it runs inside sanitized binaries too. */
#define _GNU_SOURCE
#include "unplugged_line.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "real_function.h"

/* The most entries a poll of the program has; a larger set goes to the real
 * call as it is. */
#define POLL_ENTRIES_HELD 16

typedef ssize_t (*WriteFunction)(int, const void*, size_t);
typedef ssize_t (*ReadFunction)(int, void*, size_t);
typedef int (*FlushFunction)(int, int);
typedef int (*PollFunction)(struct pollfd*, nfds_t, int);
typedef int (*PpollFunction)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);

static long bytesWritten;
static int unplugged;

/* Whether `fd` is the line named by PENSPOOL_UNPLUG_DEVICE. */
static int is_unplugged_line(int fd) {
    const char* device = getenv("PENSPOOL_UNPLUG_DEVICE");
    if (device == NULL || device[0] == '\0')
        return 0;
    struct stat line;
    struct stat named;
    int saved = errno;
    int same = fstat(fd, &line) == 0 && S_ISCHR(line.st_mode) && stat(device, &named) == 0 &&
               S_ISCHR(named.st_mode) && named.st_rdev == line.st_rdev;
    errno = saved;
    return same;
}

static long unplug_after(void) {
    const char* text = getenv("PENSPOOL_UNPLUG_AFTER");
    return text != NULL ? strtol(text, NULL, 10) : 0;
}

static int unplug_errno(void) {
    const char* text = getenv("PENSPOOL_UNPLUG_ERRNO");
    if (text == NULL || text[0] == '\0' || strcmp(text, "EIO") == 0)
        return EIO;
    if (strcmp(text, "ENXIO") == 0)
        return ENXIO;
    if (strcmp(text, "ENODEV") == 0)
        return ENODEV;
    int number = atoi(text);
    return number > 0 ? number : EIO;
}

int unplugged_error(int fd) {
    if (!__atomic_load_n(&unplugged, __ATOMIC_ACQUIRE) || !is_unplugged_line(fd))
        return 0;
    return unplug_errno();
}

static ssize_t fail_unplugged(int error) {
    errno = error;
    return -1;
}

ssize_t write(int fd, const void* bytes, size_t n) {
    static void* cache;
    WriteFunction forward = (WriteFunction)real_function(&cache, "write");
    if (forward == NULL)
        return fail_unplugged(ENOSYS);
    if (!is_unplugged_line(fd))
        return forward(fd, bytes, n);
    int error = unplugged_error(fd);
    if (error != 0)
        return fail_unplugged(error);
    long room = unplug_after() - __atomic_load_n(&bytesWritten, __ATOMIC_ACQUIRE);
    if (room <= 0) {
        __atomic_store_n(&unplugged, 1, __ATOMIC_RELEASE);
        return fail_unplugged(unplug_errno());
    }
    ssize_t written = forward(fd, bytes, n < (size_t)room ? n : (size_t)room);
    if (written > 0 &&
        __atomic_add_fetch(&bytesWritten, (long)written, __ATOMIC_ACQ_REL) >= unplug_after())
        __atomic_store_n(&unplugged, 1, __ATOMIC_RELEASE);
    return written;
}

ssize_t read(int fd, void* into, size_t n) {
    static void* cache;
    ReadFunction forward = (ReadFunction)real_function(&cache, "read");
    if (forward == NULL)
        return fail_unplugged(ENOSYS);
    int error = unplugged_error(fd);
    return error != 0 ? fail_unplugged(error) : forward(fd, into, n);
}

/* Takes the unplugged line out of `fds` (into `held`, fd -1 in its place)
 * and says how many entries it was; -1 when there are too many entries to
 * look at. */
static int take_out_unplugged(struct pollfd* fds, nfds_t n, int held[]) {
    if (n > POLL_ENTRIES_HELD)
        return -1;
    int found = 0;
    for (nfds_t i = 0; i < n; i++) {
        held[i] = -1;
        if (fds[i].fd >= 0 && unplugged_error(fds[i].fd) != 0) {
            held[i] = fds[i].fd;
            fds[i].fd = -1;
            found++;
        }
    }
    return found;
}

/* Puts the unplugged line back, reported as gone; the count of entries with
 * events. */
static int put_back_unplugged(struct pollfd* fds, nfds_t n, const int held[], int ready) {
    for (nfds_t i = 0; i < n; i++) {
        if (held[i] >= 0) {
            fds[i].fd = held[i];
            fds[i].revents = POLLERR | POLLHUP;
            ready = ready < 0 ? 1 : ready + 1;
        }
    }
    return ready;
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
    static void* cache;
    PollFunction forward = (PollFunction)real_function(&cache, "poll");
    if (forward == NULL)
        return (int)fail_unplugged(ENOSYS);
    int held[POLL_ENTRIES_HELD];
    int found = take_out_unplugged(fds, n, held);
    if (found <= 0)
        return forward(fds, n, timeout);
    return put_back_unplugged(fds, n, held, forward(fds, n, 0));
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask) {
    static void* cache;
    PpollFunction forward = (PpollFunction)real_function(&cache, "ppoll");
    if (forward == NULL)
        return (int)fail_unplugged(ENOSYS);
    int held[POLL_ENTRIES_HELD];
    int found = take_out_unplugged(fds, n, held);
    if (found <= 0)
        return forward(fds, n, timeout, mask);
    const struct timespec now = {0, 0};
    return put_back_unplugged(fds, n, held, forward(fds, n, &now, mask));
}

/* libc's tcflush reaches the driver by an ioctl of its own, which no
 * stand-in sees: without this the pty would drop what the plotter had not
 * read yet, where a device that is gone has nothing left to drop. */
int tcflush(int fd, int queue) {
    static void* cache;
    FlushFunction forward = (FlushFunction)real_function(&cache, "tcflush");
    if (forward == NULL)
        return (int)fail_unplugged(ENOSYS);
    int error = unplugged_error(fd);
    return error != 0 ? (int)fail_unplugged(error) : forward(fd, queue);
}
