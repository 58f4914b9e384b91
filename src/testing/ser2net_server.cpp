#include "testing/ser2net_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/child_process.h"

extern char** environ;

namespace penspool {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* SER2NET = "/usr/sbin/ser2net";
constexpr auto START_DEADLINE = std::chrono::seconds(10);
constexpr auto STOP_DEADLINE = std::chrono::seconds(5);
constexpr auto POLL_STEP = std::chrono::milliseconds(10);
/// The state of a listening socket in /proc/net/tcp.
constexpr int TCP_LISTEN = 0x0A;

/// A YAML scalar in single quotes, in which nothing is special but the quote.
std::string yaml_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::string configuration(const Ser2netOptions& options) {
    bool ipv6 = options.listenAddress.find(':') != std::string::npos;
    std::string accepter =
        std::string(options.accepter == Ser2netAccepter::RFC2217 ? "telnet(rfc2217)," : "") +
        "tcp(tcpd=off)," + (ipv6 ? "ipv6," : "") + options.listenAddress + "," +
        std::to_string(options.port);
    std::string connector =
        "serialdev(nouucplock=true,char_drain_wait=1000)," + options.device + ",9600n81,local";
    std::string text = "%YAML 1.1\n---\nconnection: &line\n";
    text += "    accepter: " + yaml_quoted(accepter) + "\n";
    text += "    connector: " + yaml_quoted(connector) + "\n";
    if (!options.connectionOptions.empty()) {
        text += "    options:\n";
        std::istringstream lines(options.connectionOptions);
        for (std::string line; std::getline(lines, line);) text += "      " + line + "\n";
    }
    return text;
}

// No preload reaches ser2net but the one the options ask for.
std::map<std::string, std::optional<std::string>> environment_for(const Ser2netOptions& options) {
    std::map<std::string, std::optional<std::string>> env = {{"LD_PRELOAD", std::nullopt}};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("PENSPOOL_MODEM_", 0) == 0)
            env[entry.substr(0, entry.find('='))] = std::nullopt;
    }
    if (!options.modemLines.empty()) {
        env["LD_PRELOAD"] = options.preloadLibrary;
        env["PENSPOOL_MODEM_LINES"] = options.modemLines;
        env["PENSPOOL_MODEM_DEVICE"] = options.device;
    }
    return env;
}

/// The inodes of the sockets `pid` holds open.
std::set<unsigned long> socket_inodes(pid_t pid) {
    std::set<unsigned long> inodes;
    std::string fdDirectory = "/proc/" + std::to_string(pid) + "/fd";
    DIR* directory = opendir(fdDirectory.c_str());
    if (directory == nullptr)
        return inodes;
    while (dirent* entry = readdir(directory)) {
        char target[64] = {};
        std::string link = fdDirectory + "/" + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        unsigned long inode = 0;
        if (n > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1)
            inodes.insert(inode);
    }
    closedir(directory);
    return inodes;
}

/// The port of a listening TCP socket among `inodes`, or 0.
std::uint16_t listening_port(const std::set<unsigned long>& inodes) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the heading
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            std::size_t colon = local.rfind(':');
            if (!fields || colon == std::string::npos || inodes.count(inode) == 0 ||
                std::stoi(state, nullptr, 16) != TCP_LISTEN)
                continue;
            return static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
        }
    }
    return 0;
}

/// A TCP socket bound to a free port of 127.0.0.1, and the port (0 when
/// there was none); -1 when none could be had.
int bound_loopback_socket(std::uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return fd;
}

bool has_ended(pid_t pid) {
    return reap_within(pid, std::chrono::milliseconds(0)).has_value();
}

}  // namespace

Ser2netServer::~Ser2netServer() {
    stop_ser2net(*this);
}

void start_ser2net(Ser2netServer& server, const Ser2netOptions& options) {
    stop_ser2net(server);
    server.failure.clear();
    server.directory.emplace("ser2net");
    if (server.directory->path.empty()) {
        server.failure = "no temporary directory for ser2net";
        return;
    }
    std::string config = server.directory->file("ser2net.yaml");
    std::ofstream(config) << configuration(options);
    std::string logPath = server.directory->file("ser2net.log");
    server.pid = start_child({.argv = {SER2NET, "-n", "-d", "-c", config},
                              .environment = environment_for(options),
                              .input = ChildStream::DEV_NULL,
                              .output = ChildStream::FILE,
                              .errors = ChildStream::FILE,
                              .outputPath = logPath,
                              .errorsPath = logPath})
                     .pid;
    if (server.pid < 0) {
        server.failure = "cannot start " + std::string(SER2NET);
        return;
    }
    const auto deadline = Clock::now() + START_DEADLINE;
    while (Clock::now() < deadline) {
        if (has_ended(server.pid)) {
            server.pid = -1;
            server.failure = "ser2net ended before it listened:\n" + ser2net_log(server);
            return;
        }
        server.port = listening_port(socket_inodes(server.pid));
        if (server.port != 0)
            return;
        std::this_thread::sleep_for(POLL_STEP);
    }
    std::string log = ser2net_log(server);
    stop_ser2net(server);
    server.failure = "ser2net did not listen within 10 s:\n" + log;
}

void stop_ser2net(Ser2netServer& server) {
    if (server.pid > 0) {
        stop_child(server.pid, STOP_DEADLINE, SIGTERM);
        server.pid = -1;
    }
    server.directory.reset();
    server.port = 0;
}

void kill_ser2net(Ser2netServer& server) {
    if (server.pid <= 0)
        return;
    stop_child(server.pid, std::chrono::milliseconds(0), SIGKILL);
    server.pid = -1;
}

bool ser2net_holds(const Ser2netServer& server, const std::string& device, int seconds) {
    struct stat wanted {};
    if (server.pid <= 0 || stat(device.c_str(), &wanted) != 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::string fdDirectory = "/proc/" + std::to_string(server.pid) + "/fd";
    for (;;) {
        DIR* directory = opendir(fdDirectory.c_str());
        bool holds = false;
        while (directory != nullptr && !holds) {
            dirent* entry = readdir(directory);
            if (entry == nullptr)
                break;
            struct stat held {};
            std::string link = fdDirectory + "/" + entry->d_name;
            holds = stat(link.c_str(), &held) == 0 && S_ISCHR(held.st_mode) &&
                    held.st_rdev == wanted.st_rdev;
        }
        if (directory != nullptr)
            closedir(directory);
        if (holds)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
}

std::string ser2net_log(const Ser2netServer& server) {
    if (!server.directory)
        return "";
    std::ifstream file(server.directory->file("ser2net.log"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::uint16_t closed_loopback_port() {
    std::uint16_t port = 0;
    int fd = bound_loopback_socket(port);
    if (fd >= 0)
        close(fd);
    return port;
}

SilentServer::SilentServer() {
    fd = bound_loopback_socket(port);
    if (fd >= 0 && listen(fd, 4) != 0)
        port = 0;
}

SilentServer::~SilentServer() {
    if (fd >= 0)
        close(fd);
}

}  // namespace penspool
