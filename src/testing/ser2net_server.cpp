#include "testing/ser2net_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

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
        "tcp(tcpd=off)," + (ipv6 ? "ipv6," : "") + options.listenAddress + ",0";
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

std::vector<std::string> environment_for(const Ser2netOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("PENSPOOL_MODEM_", 0) != 0)
            env.push_back(entry);
    }
    if (!options.modemLines.empty()) {
        env.push_back("LD_PRELOAD=" + options.preloadLibrary);
        env.push_back("PENSPOOL_MODEM_LINES=" + options.modemLines);
        env.push_back("PENSPOOL_MODEM_DEVICE=" + options.device);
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

bool has_ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

pid_t spawn(const std::string& config, const std::string& log,
            const std::vector<std::string>& env) {
    std::vector<std::string> words = {SER2NET, "-n", "-d", "-c", config};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = env;
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) {
        if (logFd >= 0)
            close(logFd);
        if (nullFd >= 0)
            close(nullFd);
        return -1;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(nullFd, STDIN_FILENO);
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        execve(SER2NET, argv.data(), envp.data());
        _exit(127);
    }
    close(logFd);
    close(nullFd);
    return pid;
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
    server.pid = spawn(config, server.directory->file("ser2net.log"), environment_for(options));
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
        kill(server.pid, SIGTERM);
        const auto deadline = Clock::now() + STOP_DEADLINE;
        bool ended = false;
        while (!(ended = has_ended(server.pid)) && Clock::now() < deadline)
            std::this_thread::sleep_for(POLL_STEP);
        if (!ended) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
        }
        server.pid = -1;
    }
    server.directory.reset();
    server.port = 0;
}

void kill_ser2net(Ser2netServer& server) {
    if (server.pid <= 0)
        return;
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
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
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

}  // namespace penspool
