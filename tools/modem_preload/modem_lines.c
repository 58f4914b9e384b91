/* Modem lines for a pseudo-terminal, for tests only. Preloaded into the
 * program (LD_PRELOAD), it answers TIOCMGET, TIOCMBIS, TIOCMBIC and TIOCMSET
 * on the plotter's line from the state file named by PENSPOOL_MODEM_LINES
 * (format in modem_state.h), which the virtual plotter drives. The line is
 * the device named by PENSPOOL_MODEM_DEVICE, or without it every pty slave.
 * Every other ioctl, and every ioctl while the state file cannot be read,
 * goes to the real one; on a line that unplugged_line.h has unplugged every
 * ioctl fails.
 *
 * It runs inside sanitized binaries too, so it allocates nothing: the file is
 * opened, read into a stack buffer and closed on each call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "modem_state.h"
#include "unplugged_line.h"

/* Unix98 pty slaves: majors 136 to 143. */
#define PTY_SLAVE_MAJOR_FIRST 136
#define PTY_SLAVE_MAJOR_LAST 143

typedef int (*IoctlFunction)(int, unsigned long, void*);

static IoctlFunction real_ioctl(void) {
    static IoctlFunction function;
    IoctlFunction found = __atomic_load_n(&function, __ATOMIC_ACQUIRE);
    if (found == NULL) {
        found = (IoctlFunction)dlsym(RTLD_NEXT, "ioctl");
        __atomic_store_n(&function, found, __ATOMIC_RELEASE);
    }
    return found;
}

static int is_modem_request(unsigned long request) {
    return request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

static int is_plotter_line(int fd) {
    struct stat line;
    if (fstat(fd, &line) != 0 || !S_ISCHR(line.st_mode))
        return 0;
    const char* device = getenv("PENSPOOL_MODEM_DEVICE");
    if (device != NULL && device[0] != '\0') {
        struct stat named;
        return stat(device, &named) == 0 && S_ISCHR(named.st_mode) && named.st_rdev == line.st_rdev;
    }
    unsigned int major_number = major(line.st_rdev);
    return major_number >= PTY_SLAVE_MAJOR_FIRST && major_number <= PTY_SLAVE_MAJOR_LAST;
}

/* Writes the digit of one program-driven line in place, or appends the line
 * when the file lacks it. */
static void store_line(int file, const char* text, size_t n, const char* name, int on) {
    long at = modem_state_digit_offset(text, n, name);
    char digit = on ? '1' : '0';
    if (at >= 0) {
        if (text[at] != digit)
            (void)pwrite(file, &digit, 1, at);
        return;
    }
    char line[8];
    size_t used = 0;
    size_t length = strlen(name);
    if (length + 4 > sizeof line)
        return;
    if (n > 0 && text[n - 1] != '\n')
        line[used++] = '\n';
    memcpy(line + used, name, length);
    used += length;
    line[used++] = '=';
    line[used++] = digit;
    line[used++] = '\n';
    (void)pwrite(file, line, used, (off_t)n);
}

/* Serves one modem request from the state file: 0 done, 1 when the file
 * cannot be used. */
static int serve_from_file(const char* path, unsigned long request, int* bits) {
    int file = open(path, O_RDWR | O_CLOEXEC);
    if (file < 0)
        return 1;
    char text[MODEM_STATE_MAX_BYTES];
    ssize_t n = pread(file, text, sizeof text, 0);
    if (n < 0) {
        close(file);
        return 1;
    }
    int state = modem_state_bits(text, (size_t)n);
    if (request == TIOCMGET) {
        *bits = state;
    } else {
        int program = state & MODEM_STATE_PROGRAM_BITS;
        int asked = *bits & MODEM_STATE_PROGRAM_BITS;
        if (request == TIOCMBIS)
            program |= asked;
        if (request == TIOCMBIC)
            program &= ~asked;
        if (request == TIOCMSET)
            program = asked;
        store_line(file, text, (size_t)n, "DTR", (program & TIOCM_DTR) != 0);
        /* Read again so that a line appended above is found in place. */
        n = pread(file, text, sizeof text, 0);
        if (n >= 0)
            store_line(file, text, (size_t)n, "RTS", (program & TIOCM_RTS) != 0);
    }
    close(file);
    return 0;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    int gone = unplugged_error(fd);
    if (gone != 0) {
        errno = gone;
        return -1;
    }
    const char* path = getenv("PENSPOOL_MODEM_LINES");
    if (path != NULL && path[0] != '\0' && is_modem_request(request) && is_plotter_line(fd)) {
        int saved = errno;
        if (argument == NULL) {
            errno = EFAULT;
            return -1;
        }
        int served = serve_from_file(path, request, (int*)argument);
        errno = saved;
        if (served == 0)
            return 0;
    }
    IoctlFunction forward = real_ioctl();
    if (forward == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return forward(fd, request, argument);
}
