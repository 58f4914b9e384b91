#include "harness/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/child_process.h"

namespace penspool::e2e {

std::string http_exchange(std::uint16_t port, const std::string& request,
                          const std::string& until) {
    int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(connection, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        pollfd readable{connection, POLLIN, 0};
        while (answer.find(until) == std::string::npos &&
               poll(&readable, 1, static_cast<int>(CHILD_DEADLINE.count())) > 0) {
            ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(connection);
    return answer;
}

std::string post_form(std::uint16_t port, const std::string& path, const std::string& body) {
    const std::string request =
        "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string answer = http_exchange(port, request, "\r\n");
    return answer.substr(0, answer.find('\r'));
}

}  // namespace penspool::e2e
