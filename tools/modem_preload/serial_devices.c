/* Serial devices under their system names, for tests only. Preloaded into
 * the program (LD_PRELOAD) with PENSPOOL_SERIAL_DEVICE set to NAME=PATH
 * (for example /dev/ttyS1=/dev/pts/7), stat() and open() of the device NAME
 * reach PATH, the virtual plotter's line, and every other /dev/ttyS device
 * is absent (ENOENT). So a test sees which device the program asks for, and
 * never reaches a real serial port of the machine. Without the variable
 * both calls go to the real ones.
 *
 * Like the modem lines, it allocates nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "real_function.h"

#define SERIAL_DEVICE_PREFIX "/dev/ttyS"

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*StatFunction)(const char*, struct stat*);

/* The path that `path` reaches: `path` itself when it is no serial device
 * or no mapping is set, the mapped line for the mapped name, NULL for every
 * other serial device. */
static const char* reached_path(const char* path) {
    const char* mapping = getenv("PENSPOOL_SERIAL_DEVICE");
    if (mapping == NULL || mapping[0] == '\0' ||
        strncmp(path, SERIAL_DEVICE_PREFIX, strlen(SERIAL_DEVICE_PREFIX)) != 0)
        return path;
    const char* equals = strchr(mapping, '=');
    if (equals == NULL)
        return NULL;
    size_t nameLength = (size_t)(equals - mapping);
    if (strlen(path) == nameLength && strncmp(path, mapping, nameLength) == 0)
        return equals + 1;
    return NULL;
}

int open(const char* path, int flags, ...) {
    static void* cache;
    int mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, int);
        va_end(arguments);
    }
    OpenFunction forward = (OpenFunction)real_function(&cache, "open");
    const char* reached = reached_path(path);
    if (forward == NULL || reached == NULL) {
        errno = forward == NULL ? ENOSYS : ENOENT;
        return -1;
    }
    return forward(reached, flags, mode);
}

int stat(const char* path, struct stat* info) {
    static void* cache;
    StatFunction forward = (StatFunction)real_function(&cache, "stat");
    const char* reached = reached_path(path);
    if (forward == NULL || reached == NULL) {
        errno = forward == NULL ? ENOSYS : ENOENT;
        return -1;
    }
    return forward(reached, info);
}
