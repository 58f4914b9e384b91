/*
 * Builds a directory tree that looks like the sysfs and /dev entries of two serial ports, using
 * plain directories, text files and relative links. Since create_symlink throws when the link
 * exists, a root can be built only once.
 */
#include "harness/fake_machine.h"

#include <filesystem>

#include "harness/terminal.h"

namespace penspool::e2e {

namespace fs = std::filesystem;

void build_machine(const std::string& root) {
    const std::string usb = root + "/sys/devices/pci0000:00/usb1/1-1";
    const std::string interface = usb + "/1-1:1.0";
    fs::create_directories(interface + "/tty/ttyACM0");
    fs::create_directories(root + "/sys/bus/usb/drivers/cdc_acm");
    fs::create_symlink("../../../../../bus/usb", usb + "/subsystem");
    fs::create_symlink("../../../../../../bus/usb", interface + "/subsystem");
    fs::create_symlink("../../../../../../bus/usb/drivers/cdc_acm", interface + "/driver");
    write_file(usb + "/idVendor", "2341\n");
    write_file(usb + "/idProduct", "0043\n");
    write_file(usb + "/product", "Plotter Bridge\n");
    // Two steps up from the tty entry lies the USB interface directory, so a lookup can climb from
    // ttyACM0 to its device.
    fs::create_symlink("../..", interface + "/tty/ttyACM0/device");

    const std::string placeholder = root + "/sys/devices/platform/serial8250/tty/ttyS1";
    fs::create_directories(placeholder);
    fs::create_symlink("../..", placeholder + "/device");
    // Type 0 is what Linux reports for a serial port without a UART.
    write_file(placeholder + "/type", "0\n");

    fs::create_directories(root + "/sys/class/tty");
    fs::create_symlink("../../devices/pci0000:00/usb1/1-1/1-1:1.0/tty/ttyACM0",
                       root + "/sys/class/tty/ttyACM0");
    fs::create_symlink("../../devices/platform/serial8250/tty/ttyS1",
                       root + "/sys/class/tty/ttyS1");
    fs::create_directories(root + "/dev/serial/by-id");
    // The nodes are empty regular files: they can be listed, but not used as serial lines.
    write_file(root + "/dev/ttyACM0", "");
    write_file(root + "/dev/ttyS1", "");
    fs::create_symlink("../../ttyACM0", root + "/dev/serial/by-id/usb-Plotter_Bridge-if00");
}

}  // namespace penspool::e2e
