// Reads the ports out of sysfs, /dev and /proc under a root; see port_list.h.
// Every file-system call takes an error code: a tree that cannot be read, a
// process that ends while it is looked at, or a directory this user may not
// enter gives less to list, never a failure.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "link/com_device.h"
#include "link/network_line.h"
#include "link/port_list.h"
#include "link/tty_claim.h"

namespace penspool {

namespace {

namespace fs = std::filesystem;

/// sysfs values are short; a USB string is at most 126 characters.
constexpr std::streamsize ATTRIBUTE_LIMIT = 1024;
/// A lock file holds a process id, as ten digits and a line feed or as a
/// binary int.
constexpr std::streamsize LOCK_LIMIT = 64;
constexpr const char* LOCK_DIRECTORIES[] = {"run/lock", "var/lock"};
/// The serial core's own devices between a tty and its hardware.
constexpr const char* SERIAL_CORE_BUS = "serial-base";

std::vector<std::string> entry_names(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> read_head(const fs::path& file, std::streamsize limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(limit), '\0');
    in.read(text.data(), limit);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

/// A sysfs or proc value without the line feed (and blanks) that end it.
std::optional<std::string> read_attribute(const fs::path& file) {
    std::optional<std::string> text = read_head(file, ATTRIBUTE_LIMIT);
    if (!text)
        return std::nullopt;
    std::size_t end = text->find_last_not_of(" \t\r\n");
    text->resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::optional<fs::path> link_target(const fs::path& link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error)
        return std::nullopt;
    return target;
}

/// The last part of where `link` points, "" when it is no link.
std::string link_name(const fs::path& link) {
    std::optional<fs::path> target = link_target(link);
    return target ? target->filename().string() : "";
}

bool is_present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool is_within(const fs::path& path, const fs::path& directory) {
    auto [inDirectory, inPath] =
        std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
    return inDirectory == directory.end();
}

fs::path canonical_root(const std::string& root) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(root.empty() ? "/" : root, error);
    return error ? fs::path(root) : real;
}

/// `real`, a path under `root`, as the system that has `root` as its "/"
/// sees it.
std::string system_path(const fs::path& real, const fs::path& root) {
    if (!is_within(real, root))
        return real.string();
    return (fs::path("/") / real.lexically_relative(root)).lexically_normal().string();
}

std::optional<int> read_number(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + start)
        return std::nullopt;
    return value;
}

// The kernel keeps a tty entry for every possible 8250 port; those with no
// UART behind them say type 0 (PORT_UNKNOWN).
bool is_placeholder(const fs::path& ttyEntry) {
    std::optional<std::string> type = read_attribute(ttyEntry / "type");
    return type && read_number(*type) == 0;
}

std::string bound_driver(fs::path device, const fs::path& devices) {
    for (; is_within(device, devices) && device != devices; device = device.parent_path()) {
        std::string driver = link_name(device / "driver");
        if (driver.empty() || link_name(device / "subsystem") == SERIAL_CORE_BUS)
            continue;
        return driver;
    }
    return "";
}

std::optional<UsbIdentity> usb_identity(fs::path device, const fs::path& devices) {
    for (; is_within(device, devices) && device != devices; device = device.parent_path()) {
        std::string bus = link_name(device / "subsystem");
        if (bus != "usb" && bus != "usb-serial")
            return std::nullopt;
        std::optional<std::string> vendor = read_attribute(device / "idVendor");
        std::optional<std::string> product = read_attribute(device / "idProduct");
        if (vendor && product) {
            return UsbIdentity{*vendor, *product, read_attribute(device / "manufacturer"),
                               read_attribute(device / "product"),
                               read_attribute(device / "serial")};
        }
    }
    return std::nullopt;
}

/// The by-id names of each node in dev/, by the node's name.
std::map<std::string, std::vector<std::string>> stable_names(const fs::path& root) {
    std::map<std::string, std::vector<std::string>> names;
    const fs::path directory = root / "dev/serial/by-id";
    for (const std::string& name : entry_names(directory)) {
        std::optional<fs::path> target = link_target(directory / name);
        if (!target)
            continue;
        fs::path node =
            target->is_absolute() ? root / target->relative_path() : directory / *target;
        node = node.lexically_normal();
        if (node.parent_path() != root / "dev")
            continue;
        names[node.filename().string()].push_back("/dev/serial/by-id/" + name);
    }
    return names;
}

std::string process_name(const fs::path& root, int pid) {
    return read_attribute(root / "proc" / std::to_string(pid) / "comm").value_or("");
}

std::optional<int> process_id(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return read_number(text);
}

/// The processes that have a node of dev/ open, by the node's path.
std::map<std::string, std::vector<PortHolder>> open_holders(const fs::path& root) {
    std::map<std::string, std::vector<PortHolder>> holders;
    for (const std::string& entry : entry_names(root / "proc")) {
        std::optional<int> pid = process_id(entry);
        if (!pid)
            continue;
        const fs::path descriptors = root / "proc" / entry / "fd";
        std::set<std::string> seen;
        for (const std::string& descriptor : entry_names(descriptors)) {
            std::optional<fs::path> target = link_target(descriptors / descriptor);
            if (!target)
                continue;
            std::string node = target->string();
            if (node.rfind("/dev/", 0) != 0 || !seen.insert(node).second)
                continue;
            holders[node].push_back({*pid, process_name(root, *pid), HoldKind::OPEN});
        }
    }
    return holders;
}

/// The process id a lock file names, 0 when it names none that can be read.
int lock_owner(const fs::path& lock) {
    std::optional<std::string> text = read_head(lock, LOCK_LIMIT);
    return text ? lock_file_pid(*text) : 0;
}

std::vector<PortHolder> lock_holders(const fs::path& root, const std::string& name) {
    std::vector<PortHolder> holders;
    std::set<fs::path> seen;  // var/lock is usually a link to run/lock
    for (const char* directory : LOCK_DIRECTORIES) {
        std::error_code error;
        fs::path lock = fs::canonical(root / directory / ("LCK.." + name), error);
        // Anyone may write to the lock directory: a fifo or a device put
        // there in place of a lock file must not hold the listing up.
        if (error || !fs::is_regular_file(lock, error) || !seen.insert(lock).second)
            continue;
        int pid = lock_owner(lock);
        if (pid > 0 && !is_present(root / "proc" / std::to_string(pid)))
            continue;
        holders.push_back({pid, pid > 0 ? process_name(root, pid) : "", HoldKind::LOCK});
    }
    return holders;
}

/// A process that has the port open and locks it too is named once.
void add_lock_holders(std::vector<PortHolder>& holders, const std::vector<PortHolder>& locks) {
    for (const PortHolder& lock : locks) {
        bool known = std::any_of(holders.begin(), holders.end(), [&](const PortHolder& h) {
            return lock.pid != 0 && h.pid == lock.pid;
        });
        if (!known)
            holders.push_back(lock);
    }
}

/// Orders ttyS2 before ttyS10: by the name without its closing number, then
/// by that number.
bool comes_before(const std::string& a, const std::string& b) {
    auto split = [](const std::string& name) {
        std::size_t digits = name.find_last_not_of("0123456789") + 1;
        std::string number = name.substr(digits);
        number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
        return std::make_tuple(name.substr(0, digits), number.size(), number, name);
    };
    return split(a) < split(b);
}

}  // namespace

std::string port_scan_root() {
    const char* root = std::getenv("PENSPOOL_SYSROOT");
    return root != nullptr && root[0] != '\0' ? root : "/";
}

std::vector<SerialPort> scan_serial_ports(const std::string& rootText) {
    const fs::path root = canonical_root(rootText);
    const fs::path ttys = root / "sys/class/tty";
    const fs::path devices = root / "sys/devices";
    std::map<std::string, std::vector<std::string>> byId = stable_names(root);
    std::map<std::string, std::vector<PortHolder>> holders = open_holders(root);
    std::vector<SerialPort> ports;
    for (const std::string& name : entry_names(ttys)) {
        const fs::path entry = ttys / name;
        if (!is_present(entry / "device") || is_placeholder(entry) ||
            !is_present(root / "dev" / name)) {
            continue;
        }
        SerialPort port;
        port.name = name;
        port.device = "/dev/" + name;
        std::error_code error;
        fs::path device = fs::canonical(entry / "device", error);
        if (!error) {
            port.driver = bound_driver(device, devices);
            port.usb = usb_identity(device, devices);
        }
        port.byId = byId[name];
        port.holders = holders[port.device];
        add_lock_holders(port.holders, lock_holders(root, name));
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
        return comes_before(a.name, b.name);
    });
    return ports;
}

std::vector<PortHolder> processes_with_open(const std::string& root, const std::string& device) {
    return open_holders(canonical_root(root))[device];
}

std::vector<ComAssignment> com_assignments(const std::string& rootText) {
    const fs::path root = canonical_root(rootText);
    std::vector<ComAssignment> coms;
    for (int com : {1, 2}) {
        ComAssignment assignment;
        assignment.com = com;
        assignment.configured = com_device_path(com);
        assignment.fromVariable = com_named_by_variable(com);
        std::error_code error;
        // A network address names no file.
        if (is_network_device(assignment.configured)) {
            assignment.resolved = assignment.configured;
            coms.push_back(std::move(assignment));
            continue;
        }
        fs::path path = fs::absolute(assignment.configured, error);
        fs::path real = fs::weakly_canonical(root / path.relative_path(), error);
        assignment.resolved = error ? assignment.configured : system_path(real, root);
        coms.push_back(std::move(assignment));
    }
    return coms;
}

}  // namespace penspool
