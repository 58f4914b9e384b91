// A fake machine's sysfs, /dev, /proc and lock directories under a temporary
// root, laid out as the kernel and udev lay them out, for the port listing
// and anything else that discovers serial devices. The root is removed when
// the object goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_temp_dir.h"

namespace penspool {

/// What a USB device says about itself; absent strings get no file.
struct FakeUsbDevice {
    std::string vendorId;
    std::string productId;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

struct FakeSerialTree {
    FakeSerialTree();
    FakeSerialTree(const FakeSerialTree&) = delete;
    FakeSerialTree& operator=(const FakeSerialTree&) = delete;

    /// A mainboard UART behind the serial core: sysfs `type` 4 (16550A),
    /// driver "serial". Without `node` there is no entry in dev/.
    void add_uart(const std::string& name, bool node = true);
    /// A ttyS entry the kernel keeps with no UART behind it (type 0).
    void add_placeholder(const std::string& name);
    /// A virtual console: a tty with no device.
    void add_console(const std::string& name);
    /// A USB-serial adapter (usb-serial bus, `driver` such as "ftdi_sio")
    /// with a by-id link `byId` (none when empty).
    void add_usb_serial(const std::string& name, const FakeUsbDevice& usb,
                        const std::string& driver, const std::string& byId);
    /// A CDC-ACM device: the tty sits on the USB interface, driver "cdc_acm".
    void add_acm(const std::string& name, const FakeUsbDevice& usb, const std::string& byId);
    /// A running process named `command` with descriptors open on `paths`.
    void add_process(int pid, const std::string& command, const std::vector<std::string>& paths);
    /// A lock file `directory`/LCK..`name` (directory "run/lock" or
    /// "var/lock") holding `content`. var/lock is a link to run/lock, as on
    /// Debian.
    void add_lock(const std::string& directory, const std::string& name,
                  const std::string& content);

    /// Writes `content` to the file `relative` under the root, making its
    /// directories.
    void write(const std::string& relative, const std::string& content);
    /// Makes `relative` under the root a symbolic link to `target`.
    void link(const std::string& relative, const std::string& target);

    ScopedTempDir directory{"sysroot"};
    std::string root = directory.path;  ///< the tree's top: its sys/, dev/, proc/

  private:
    void add_tty(const std::string& name, const std::string& deviceDir, bool node);
    void add_serial_core_tty(const std::string& name, const std::string& port,
                             const std::string& type, bool node);
    std::string add_usb_interface(const FakeUsbDevice& usb, const std::string& driver);
    void add_by_id(const std::string& name, const std::string& byId);
    int usbDevices = 0;
};

}  // namespace penspool
