#include "link/port_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "link/com_device.h"
#include "link/network_line.h"
#include "support/printable.h"

namespace penspool {

namespace {

constexpr const char* NONE = "-";
constexpr std::size_t COLUMN_GAP = 2;

/// Columns a printable text takes: one per character.
std::size_t width_of(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

std::string com_names(const std::vector<int>& coms) {
    std::vector<std::string> names;
    for (int com : coms) names.push_back("COM" + std::to_string(com));
    return names.empty() ? NONE : joined(names, ",");
}

std::string holder_text(const PortHolder& holder) {
    std::string who = holder.command.empty()
                          ? "pid " + std::to_string(holder.pid)
                          : holder.command + " (pid " + std::to_string(holder.pid) + ")";
    if (holder.kind == HoldKind::OPEN)
        return who;
    return holder.pid == 0 ? "locked" : "locked by " + who;
}

std::string in_use_text(const std::vector<PortHolder>& holders) {
    std::vector<std::string> texts;
    for (const PortHolder& holder : holders) texts.push_back(holder_text(holder));
    return texts.empty() ? "no" : joined(texts, ", ");
}

std::string or_none(const std::string& text) {
    return text.empty() ? NONE : text;
}

using Row = std::array<std::string, 8>;
constexpr std::array<std::string_view, 8> HEADING = {"DEVICE", "COM",         "IN USE", "DRIVER",
                                                     "USB ID", "DESCRIPTION", "SERIAL", "BY-ID"};

Row heading_row() {
    Row row;
    for (std::size_t i = 0; i < HEADING.size(); ++i) row[i] = HEADING[i];
    return row;
}

Row port_row(const SerialPort& port) {
    const std::optional<UsbIdentity>& usb = port.usb;
    return {port.device,
            com_names(port.coms),
            in_use_text(port.holders),
            or_none(port.driver),
            usb ? usb->vendorId + ":" + usb->productId : NONE,
            or_none(usb_description(usb)),
            usb ? or_none(usb->serial.value_or("")) : NONE,
            port.byId.empty() ? NONE : joined(port.byId, " ")};
}

std::string aligned(const std::vector<Row>& rows) {
    std::array<std::size_t, HEADING.size()> widths{};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], width_of(row[i]));
        }
    }
    std::string text;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size())
                text.append(widths[i] - width_of(row[i]) + COLUMN_GAP, ' ');
        }
        text += '\n';
    }
    return text;
}

const SerialPort* port_of(const std::vector<SerialPort>& ports, const ComAssignment& com) {
    auto found = std::find_if(ports.begin(), ports.end(),
                              [&](const SerialPort& port) { return port.device == com.resolved; });
    return found == ports.end() ? nullptr : &*found;
}

std::string com_origin(const ComAssignment& com) {
    return com.fromVariable ? com_variable(com.com) + "=" + com.configured : com.configured;
}

// --- JSON ---------------------------------------------------------------

std::string json_text(std::string_view text) {
    std::string quoted = "\"";
    for (char c : printable(text)) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string json_text_or_null(const std::optional<std::string>& text) {
    return text ? json_text(*text) : "null";
}

std::string json_nonempty_or_null(const std::string& text) {
    return text.empty() ? "null" : json_text(text);
}

// Built by appending: gcc 12 at -O3 wrongly warns of overlapping copies in
// "[" + (a temporary) + "]".
std::string enclosed(std::string_view open, const std::string& body, std::string_view close) {
    std::string text(open);
    text += body;
    text += close;
    return text;
}

using JsonFields = std::vector<std::pair<std::string_view, std::string>>;

/// The fields as "key": value texts, each after `lead`, joined by `separator`.
std::string json_members(const JsonFields& fields, std::string_view lead,
                         std::string_view separator) {
    std::vector<std::string> members;
    for (const auto& [key, value] : fields) {
        members.push_back(std::string(lead) + json_text(key) + ": " + value);
    }
    return joined(members, separator);
}

/// {"key": value, ...} on one line.
std::string json_object(const JsonFields& fields) {
    return enclosed("{", json_members(fields, "", ", "), "}");
}

/// [item, ...] on one line.
template <typename Item, typename Render>
std::string json_list(const std::vector<Item>& items, Render render) {
    std::vector<std::string> rendered;
    for (const Item& item : items) rendered.push_back(render(item));
    return enclosed("[", joined(rendered, ", "), "]");
}

/// [ then one item a line, indented by four, then ]; [] when empty.
std::string json_block(const std::vector<std::string>& items) {
    if (items.empty())
        return "[]";
    return enclosed("[\n    ", joined(items, ",\n    "), "\n  ]");
}

std::string json_usb(const std::optional<UsbIdentity>& usb) {
    if (!usb)
        return "null";
    return json_object({{"vendor_id", json_text(usb->vendorId)},
                        {"product_id", json_text(usb->productId)},
                        {"manufacturer", json_text_or_null(usb->manufacturer)},
                        {"product", json_text_or_null(usb->product)},
                        {"serial", json_text_or_null(usb->serial)}});
}

std::string json_holder(const PortHolder& holder) {
    return json_object({{"pid", holder.pid > 0 ? std::to_string(holder.pid) : "null"},
                        {"command", json_nonempty_or_null(holder.command)},
                        {"kind", holder.kind == HoldKind::OPEN ? "\"open\"" : "\"lock\""}});
}

std::string json_port(const SerialPort& port) {
    JsonFields fields = {
        {"name", json_text(port.name)},
        {"device", json_text(port.device)},
        {"by_id", json_list(port.byId, json_text)},
        {"driver", json_nonempty_or_null(port.driver)},
        {"usb", json_usb(port.usb)},
        {"in_use", port.holders.empty() ? "false" : "true"},
        {"holders", json_list(port.holders, json_holder)},
        {"com", json_list(port.coms, [](int com) { return std::to_string(com); })},
    };
    return enclosed("{\n", json_members(fields, "      ", ",\n"), "\n    }");
}

std::string json_com(const ComAssignment& com, const std::vector<SerialPort>& ports) {
    const SerialPort* port = port_of(ports, com);
    return json_object({{"com", std::to_string(com.com)},
                        {"device", json_text(com.configured)},
                        {"variable", com.fromVariable ? json_text(com_variable(com.com)) : "null"},
                        {"resolved", json_text(com.resolved)},
                        {"port", port != nullptr ? json_text(port->device) : "null"}});
}

}  // namespace

std::string usb_description(const std::optional<UsbIdentity>& usb) {
    if (!usb)
        return "";
    std::vector<std::string> parts;
    if (usb->manufacturer && !usb->manufacturer->empty())
        parts.push_back(*usb->manufacturer);
    if (usb->product && !usb->product->empty())
        parts.push_back(*usb->product);
    return joined(parts, " ");
}

void mark_com_ports(std::vector<SerialPort>& ports, const std::vector<ComAssignment>& coms) {
    for (SerialPort& port : ports) {
        port.coms.clear();
        for (const ComAssignment& com : coms) {
            if (com.resolved == port.device)
                port.coms.push_back(com.com);
        }
    }
}

std::string format_port_table(const std::vector<SerialPort>& ports,
                              const std::vector<ComAssignment>& coms) {
    std::string text;
    if (ports.empty()) {
        text = "No serial ports found.\n";
    } else {
        std::vector<Row> rows = {heading_row()};
        for (const SerialPort& port : ports) {
            Row row = port_row(port);
            for (std::string& cell : row) cell = printable(cell);
            rows.push_back(std::move(row));
        }
        text = aligned(rows);
    }
    for (const ComAssignment& com : coms) {
        if (port_of(ports, com) != nullptr)
            continue;
        text += "COM" + std::to_string(com.com) + " (" + printable(com_origin(com)) +
                (is_network_device(com.configured)
                     ? ") is a serial server on the network, which is not looked for here.\n"
                     : ") is not a serial port found here.\n");
    }
    return text;
}

std::string format_port_json(const std::vector<SerialPort>& ports,
                             const std::vector<ComAssignment>& coms) {
    std::vector<std::string> portItems;
    for (const SerialPort& port : ports) portItems.push_back(json_port(port));
    std::vector<std::string> comItems;
    for (const ComAssignment& com : coms) comItems.push_back(json_com(com, ports));
    return "{\n  \"ports\": " + json_block(portItems) + ",\n  \"com\": " + json_block(comItems) +
           "\n}\n";
}

std::string port_listing(bool json) {
    std::string root = port_scan_root();
    std::vector<SerialPort> ports = scan_serial_ports(root);
    std::vector<ComAssignment> coms = com_assignments(root);
    mark_com_ports(ports, coms);
    return json ? format_port_json(ports, coms) : format_port_table(ports, coms);
}

}  // namespace penspool
