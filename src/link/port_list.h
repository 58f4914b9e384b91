// The serial ports of this machine, for a user (or a print system) choosing
// one: what each is, where it is plugged in, and whether something holds it.
//
// How it works: everything is read from the file system under a root, "/"
// for this machine or a fake tree for tests and diagnosis, and no device is
// ever opened (opening a tty can raise its modem lines).
// - A port is an entry of sys/class/tty with a `device` behind it (virtual
//   consoles and pseudo-terminals have none) and a node in dev/. A port whose
//   sysfs `type` is 0 has no UART behind it (the kernel's ttyS placeholders)
//   and is left out.
// - The driver is the first one bound on the way up from the tty's device,
//   passing over the serial core's own port devices (bus serial-base).
// - A USB adapter is the device with idVendor and idProduct above the tty,
//   reached through usb-serial and usb devices only.
// - Stable names are the links in dev/serial/by-id that lead to the node.
// - A port is in use when a process has it open (a link in proc/<pid>/fd
//   names the node; only the processes this user may look into are seen) or
//   a lock file run/lock/LCK..<name> or var/lock/LCK..<name> names a process
//   that is still running (a lock naming a process that has ended is stale
//   and ignored).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace penspool {

/// The USB device a port belongs to, as sysfs gives it.
struct UsbIdentity {
    std::string vendorId;  ///< four hex digits (idVendor)
    std::string productId;
    std::optional<std::string> manufacturer;  ///< absent when the device has none
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

enum class HoldKind { OPEN, LOCK };

/// A process that holds a port.
struct PortHolder {
    int pid = 0;          ///< 0 when a lock file names no readable process id
    std::string command;  ///< the process's name, "" when it cannot be read
    HoldKind kind = HoldKind::OPEN;
};

/// One serial port.
struct SerialPort {
    std::string name;                 ///< the kernel's name, "ttyUSB0"
    std::string device;               ///< "/dev/ttyUSB0", as the system sees it
    std::vector<std::string> byId;    ///< "/dev/serial/by-id/..." names of it, sorted
    std::string driver;               ///< "ftdi_sio", "cdc_acm", "serial"; "" when none
    std::optional<UsbIdentity> usb;   ///< absent for a port that is not on USB
    std::vector<PortHolder> holders;  ///< empty when the port is free
    std::vector<int> coms;            ///< the COM numbers that reach it (mark_com_ports)
};

/// Where COM1 or COM2 leads under the current settings.
struct ComAssignment {
    int com = 0;
    std::string configured;  ///< $PENSPOOL_COMn, or /dev/ttyS(n-1) without it
    bool fromVariable = false;
    std::string resolved;  ///< `configured` with every link followed, as the system sees it
};

/// What a USB device says it is: its manufacturer and product, "" when it
/// names neither or is absent.
std::string usb_description(const std::optional<UsbIdentity>& usb);
/// The root the ports are looked for under: $PENSPOOL_SYSROOT when set and
/// not empty (for tests and diagnosis), else "/".
std::string port_scan_root();
/// Every serial port under `root`, in the order of their names (ttyS2
/// before ttyS10); empty when there are none or the tree cannot be read.
std::vector<SerialPort> scan_serial_ports(const std::string& root);
/// The processes under `root` that have `device` (a node of dev/, named
/// as the system sees it) open, among those this user may look into.
std::vector<PortHolder> processes_with_open(const std::string& root, const std::string& device);
/// COM1 and COM2 as the PENSPOOL_COMn variables set them, resolved under
/// `root`, so a by-id name leads to its tty.
std::vector<ComAssignment> com_assignments(const std::string& root);
/// Sets each port's `coms` to the COM numbers whose device is that port.
void mark_com_ports(std::vector<SerialPort>& ports, const std::vector<ComAssignment>& coms);

/// The listing for people: a heading and one aligned line per port, then a
/// line for each COM that is none of them; "No serial ports found." in place
/// of the table when there are none. Control characters and bytes that are
/// not UTF-8 are shown as "?".
std::string format_port_table(const std::vector<SerialPort>& ports,
                              const std::vector<ComAssignment>& coms);
/// The listing for scripts: one JSON object {"ports": [...], "com": [...]},
/// in the shape the README documents.
std::string format_port_json(const std::vector<SerialPort>& ports,
                             const std::vector<ComAssignment>& coms);
/// This machine's ports (under port_scan_root()) with COM1 and COM2 marked,
/// as the table or, with `json`, as JSON.
std::string port_listing(bool json);

}  // namespace penspool
