#include "link/network_line.h"

#include <arpa/inet.h>

#include <charconv>

namespace penspool {

namespace {

constexpr std::string_view SEPARATOR = "://";
constexpr std::size_t LONGEST_HOST_NAME = 253;

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

bool is_host_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool same_letters(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

NetworkAddressParse rejected(std::string_view reason) {
    NetworkAddressParse parse;
    parse.reason = reason;
    return parse;
}

NetworkAddressParse rejected_quoting(std::string_view what, std::string_view text) {
    NetworkAddressParse parse;
    parse.reason = what;
    parse.reason.append(" \"");
    parse.reason.append(text);
    parse.reason.append("\"");
    return parse;
}

bool valid_host_name(std::string_view host) {
    if (host.empty() || host.size() > LONGEST_HOST_NAME || host[0] == '-' || host[0] == '.')
        return false;
    for (char c : host) {
        if (!is_host_name_char(c))
            return false;
    }
    return true;
}

/// An IPv6 address, with an optional "%zone" (an interface name) after it.
bool valid_ipv6(std::string_view host) {
    std::string_view address = host.substr(0, host.find('%'));
    if (address.size() != host.size()) {
        std::string_view zone = host.substr(address.size() + 1);
        if (zone.empty() || !valid_host_name(zone))
            return false;
    }
    char text[64];
    if (address.empty() || address.size() >= sizeof text)
        return false;
    address.copy(text, address.size());
    text[address.size()] = '\0';
    in6_addr parsed{};
    return inet_pton(AF_INET6, text, &parsed) == 1;
}

/// The port after the host: ":1" to ":65535", and nothing after it.
bool read_port(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

bool is_network_device(std::string_view device) {
    std::size_t at = device.find(SEPARATOR);
    if (at == std::string_view::npos || at == 0)
        return false;
    for (char c : device.substr(0, at)) {
        if (!is_scheme_char(c))
            return false;
    }
    return true;
}

NetworkAddressParse parse_network_address(std::string_view device) {
    if (!is_network_device(device))
        return rejected("not a network address: use rfc2217://HOST:PORT or tcp://HOST:PORT");
    std::size_t at = device.find(SEPARATOR);
    std::string_view scheme = device.substr(0, at);
    NetworkAddress address;
    if (same_letters(scheme, "rfc2217")) {
        address.protocol = NetworkProtocol::RFC2217;
    } else if (same_letters(scheme, "tcp")) {
        address.protocol = NetworkProtocol::TCP;
    } else {
        return rejected_quoting("unknown protocol (use rfc2217:// or tcp://):", scheme);
    }
    std::string_view rest = device.substr(at + SEPARATOR.size());
    if (rest.empty())
        return rejected("no host after the protocol");

    std::string_view host;
    std::string_view afterHost;
    if (rest[0] == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return rejected("no \"]\" after the IPv6 address");
        host = rest.substr(1, close - 1);
        afterHost = rest.substr(close + 1);
        if (!valid_ipv6(host))
            return rejected_quoting("not an IPv6 address:", host);
        address.ipv6 = true;
    } else {
        std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos)
            return rejected("an IPv6 address goes in brackets, as in tcp://[::1]:4001");
        host = rest.substr(0, colon);
        afterHost = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
        if (host.empty())
            return rejected("no host before the port");
        if (!valid_host_name(host))
            return rejected_quoting(
                "a host name holds only letters, digits, \".\", \"-\" and \"_\":", host);
    }
    if (afterHost.empty() || afterHost == ":")
        return rejected("no port: add :PORT after the host");
    if (afterHost[0] != ':')
        return rejected_quoting("unexpected text after the host:", afterHost);
    if (!read_port(afterHost.substr(1), address.port))
        return rejected_quoting("the port is a number from 1 to 65535, not", afterHost.substr(1));
    address.host = host;
    NetworkAddressParse parse;
    parse.ok = true;
    parse.address = address;
    return parse;
}

FixedText<HOST_AREA + 8> network_address_text(const NetworkAddress& address) {
    FixedText<HOST_AREA + 8> text;
    text.append(address.ipv6 ? "[" : "");
    text.append(address.host.view());
    text.append(address.ipv6 ? "]:" : ":");
    char port[8];
    auto end = std::to_chars(port, port + sizeof port, address.port).ptr;
    text.append(std::string_view(port, static_cast<std::size_t>(end - port)));
    return text;
}

}  // namespace penspool
