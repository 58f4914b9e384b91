/* A line that is unplugged part-way, for tests only: the stand-in for a USB
 * adapter pulled out mid-file, which a pseudo-terminal cannot be. Preloaded
 * into the program with
 *
 *     PENSPOOL_UNPLUG_DEVICE=PATH   the line (the plotter's pty, or a link to it)
 *     PENSPOOL_UNPLUG_AFTER=N       bytes written to it before it goes
 *     PENSPOOL_UNPLUG_ERRNO=NAME    EIO, ENXIO or ENODEV (or a number); EIO
 *                                   when not set
 *
 * the writes to the line take its first N bytes (a write that crosses the
 * mark is cut there), and from then on every write, read, ioctl and tcflush
 * of the line fails with that error, and poll() and ppoll() report POLLERR and
 * POLLHUP for it at once, as the kernel does for a device that is gone.
 * Without PENSPOOL_UNPLUG_DEVICE every call goes to the real one. */
#ifndef PENSPOOL_UNPLUGGED_LINE_H
#define PENSPOOL_UNPLUGGED_LINE_H

/* The error every call on `fd` fails with once the line it is has been
 * unplugged; 0 while it is plugged in or `fd` is another file. */
int unplugged_error(int fd);

#endif
