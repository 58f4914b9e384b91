/*
 * Builds the tree from two primitives, write and link, which make parent directories as needed.
 * The adders for serial ports work from the hardware down: they make the device directories, tie
 * each to a bus and driver, then hang the tty below and link it into sys/class/tty. Paths are
 * passed around relative to the root, which is joined on only when the disk is touched.
 */
#include "testing/fake_serial_tree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace penspool {

namespace {

namespace fs = std::filesystem;

// "ttyS12" gives "12" and a name without final digits gives "". For a name of digits alone the
// search returns npos, and npos + 1 wraps to 0, so the whole name comes back.
std::string trailing_number(const std::string& name) {
    return name.substr(name.find_last_not_of("0123456789") + 1);
}

/// The link text that leads from the directory `from` to `to`, both
/// relative to the root, as the kernel writes its links.
std::string path_from(const std::string& from, const std::string& to) {
    // Works on the text alone, so neither path has to exist. From "sys/class/tty" to
    // "sys/devices/virtual/tty/tty1" it gives "../../devices/virtual/tty/tty1".
    return fs::path(to).lexically_relative(from).string();
}

// Each device directory names its bus and, when one is bound, its driver.
void bind(FakeSerialTree& tree, const std::string& dir, const std::string& bus,
          const std::string& driver) {
    // The path starts from `dir`, not from the link itself, because a relative link is resolved
    // from the directory that holds it.
    tree.link(dir + "/subsystem", path_from(dir, "sys/bus/" + bus));
    tree.link(dir + "/driver", path_from(dir, "sys/bus/" + bus + "/drivers/" + driver));
}

std::string add_usb_device(FakeSerialTree& tree, int number, const FakeUsbDevice& usb) {
    std::string device = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number);
    bind(tree, device, "usb", "usb");
    tree.write(device + "/idVendor", usb.vendorId + "\n");
    tree.write(device + "/idProduct", usb.productId + "\n");
    // An absent string leaves no file, while an empty one leaves a file holding just a newline.
    if (usb.manufacturer)
        tree.write(device + "/manufacturer", *usb.manufacturer + "\n");
    if (usb.product)
        tree.write(device + "/product", *usb.product + "\n");
    if (usb.serial)
        tree.write(device + "/serial", *usb.serial + "\n");
    return device;
}

}  // namespace

FakeSerialTree::FakeSerialTree() {
    // With an empty root the paths below would name the machine's own /sys, /dev and /proc.
    if (root.empty())
        throw std::runtime_error("no temporary directory");
    fs::create_directories(root + "/sys/class/tty");
    fs::create_directories(root + "/dev");
    fs::create_directories(root + "/proc");
}

void FakeSerialTree::write(const std::string& relative, const std::string& content) {
    // `relative` must not begin with "/": joining an absolute path would drop the root.
    fs::path file = fs::path(root) / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the content can be read back on
    // return.
    std::ofstream(file, std::ios::binary) << content;
}

// Replaces a link already there, since create_symlink fails on an existing name. `target` is
// stored as given and need not exist.
void FakeSerialTree::link(const std::string& relative, const std::string& target) {
    fs::path file = fs::path(root) / relative;
    fs::create_directories(file.parent_path());
    fs::remove(file);  // devices of one bus share its directory
    fs::create_symlink(target, file);
}

// Links both ways: "device" leads from the tty up to its hardware ("../.."), and the class entry
// leads down to the tty. The node in dev/ is an empty regular file.
void FakeSerialTree::add_tty(const std::string& name, const std::string& deviceDir, bool node) {
    std::string ttyDir = deviceDir + "/tty/" + name;
    write(ttyDir + "/dev", "4:64\n");
    write(ttyDir + "/uevent", "DEVNAME=" + name + "\n");
    link(ttyDir + "/device", path_from(ttyDir, deviceDir));
    link("sys/class/tty/" + name, path_from("sys/class/tty", ttyDir));
    if (node)
        write("dev/" + name, "");
}

void FakeSerialTree::add_serial_core_tty(const std::string& name, const std::string& port,
                                         const std::string& type, bool node) {
    bind(*this, port, "serial-base", "port");
    add_tty(name, port, node);
    write(port + "/tty/" + name + "/type", type + "\n");
}

void FakeSerialTree::add_uart(const std::string& name, bool node) {
    // "ttyS1" gives the id "00:01" and the port directory "00:01/00:01:0/00:01:0.0" under pnp0.
    std::string id = "00:0" + trailing_number(name);
    std::string hardware = "sys/devices/pnp0/" + id;
    std::string controller = hardware + "/" + id + ":0";
    bind(*this, hardware, "pnp", "serial");
    bind(*this, controller, "serial-base", "ctrl");
    add_serial_core_tty(name, controller + "/" + id + ":0.0", "4", node);
}

void FakeSerialTree::add_placeholder(const std::string& name) {
    std::string platform = "sys/devices/platform/serial8250";
    bind(*this, platform, "platform", "serial8250");
    add_serial_core_tty(name, platform + "/serial8250:0/serial8250:0." + trailing_number(name), "0",
                        true);
}

void FakeSerialTree::add_console(const std::string& name) {
    std::string ttyDir = "sys/devices/virtual/tty/" + name;
    write(ttyDir + "/dev", "4:0\n");
    link("sys/class/tty/" + name, path_from("sys/class/tty", ttyDir));
    write("dev/" + name, "");
}

std::string FakeSerialTree::add_usb_interface(const FakeUsbDevice& usb, const std::string& driver) {
    // The counter is raised first, so the interface name below carries the same number: the first
    // device is 1-1 and its interface 1-1:1.0.
    std::string device = add_usb_device(*this, ++usbDevices, usb);
    std::string interface = device + "/1-" + std::to_string(usbDevices) + ":1.0";
    bind(*this, interface, "usb", driver);
    return interface;
}

void FakeSerialTree::add_by_id(const std::string& name, const std::string& byId) {
    if (!byId.empty())
        link("dev/serial/by-id/" + byId, "../../" + name);
}

void FakeSerialTree::add_usb_serial(const std::string& name, const FakeUsbDevice& usb,
                                    const std::string& driver, const std::string& byId) {
    // This kind has a port directory of its own between the interface and the tty; add_acm puts
    // the tty straight on the interface.
    std::string port = add_usb_interface(usb, driver) + "/" + name;
    bind(*this, port, "usb-serial", driver);
    add_tty(name, port, true);
    add_by_id(name, byId);
}

void FakeSerialTree::add_acm(const std::string& name, const FakeUsbDevice& usb,
                             const std::string& byId) {
    add_tty(name, add_usb_interface(usb, "cdc_acm"), true);
    add_by_id(name, byId);
}

void FakeSerialTree::add_process(int pid, const std::string& command,
                                 const std::vector<std::string>& paths) {
    std::string dir = "proc/" + std::to_string(pid);
    write(dir + "/comm", command + "\n");
    fs::create_directories(fs::path(root) / dir / "fd");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Numbering starts at 3, after the three standard streams.
        link(dir + "/fd/" + std::to_string(3 + i), paths[i]);
    }
}

void FakeSerialTree::add_lock(const std::string& directory, const std::string& name,
                              const std::string& content) {
    // The link must exist before the write, which would otherwise make var/lock a separate
    // directory.
    if (!fs::exists(fs::path(root) / "run/lock")) {
        fs::create_directories(fs::path(root) / "run/lock");
        link("var/lock", "../run/lock");
    }
    write(directory + "/LCK.." + name, content);
}

}  // namespace penspool
