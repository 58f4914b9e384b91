/*
 * Builds the discovery text from serial port records: for each port one name is chosen and
 * percent-encoded into a URI, a description is put together, and the two are joined with quoted
 * fields into a line. The lines follow the order of the ports given, duplicates included. Nothing
 * is stored between calls.
 */
#include "cups/device_listing.h"

#include <cctype>
#include <cstdio>

#include "cups/device_uri.h"

namespace penspool {

namespace {

constexpr const char* DEVICE_CLASS = "serial";
constexpr const char* UNKNOWN_MODEL = "Unknown";

// Takes an unsigned char because isalnum is undefined for negative values. A colon is not kept, so
// "name:1" is written "name%3A1".
bool kept_in_uri(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// A field between quotes, as the print system reads it back: a backslash
// takes the next character as it is, and a line ends the listing entry, so
// control characters become blanks.
std::string quoted_field(const std::string& text) {
    std::string field = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            field += ' ';
            continue;
        }
        if (c == '"' || c == '\\')
            field += '\\';
        field += static_cast<char>(c);
    }
    return field + "\"";
}

std::string port_info(const SerialPort& port) {
    std::string what;
    if (port.usb) {
        what = usb_description(port.usb);
        // An adapter without usable strings is named by its ids instead, such as "USB serial
        // adapter 1a86:7523".
        if (what.empty())
            what = "USB serial adapter " + port.usb->vendorId + ":" + port.usb->productId;
        what += " (" + port.name + ")";
    } else {
        what = "serial port " + port.name;
    }
    return "Plotter (PENSPOOL) on " + what;
}

}  // namespace

std::string device_uri_for(const std::string& device) {
    std::string uri = std::string(DEVICE_URI_SCHEME) + ":";
    for (unsigned char c : device) {
        if (kept_in_uri(c)) {
            uri += static_cast<char>(c);
            continue;
        }
        // Holds "%", two hex digits and the ending zero: a blank, 0x20, becomes "%20".
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        uri += escaped;
    }
    return uri;
}

std::string device_listing_line(const SerialPort& port) {
    const std::string& device = port.byId.empty() ? port.device : port.byId.front();
    return std::string(DEVICE_CLASS) + " " + device_uri_for(device) + " " +
           quoted_field(UNKNOWN_MODEL) + " " + quoted_field(port_info(port)) + " " +
           quoted_field("") + " " + quoted_field("") + "\n";
}

std::string format_device_listing(const std::vector<SerialPort>& ports) {
    std::string listing;
    for (const SerialPort& port : ports) listing += device_listing_line(port);
    return listing;
}

}  // namespace penspool
