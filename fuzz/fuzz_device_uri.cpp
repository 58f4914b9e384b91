// The CUPS backend's device URI: the input is the URI as CUPS hands it over
// (cut at the first NUL). A URI that is taken apart is applied to the
// built-in defaults; a config= path is replaced by a fixed file of the
// private directory, so no input reads the machine's own files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/plotter_config.h"
#include "core/settings.h"
#include "cups/device_uri.h"
#include "harness.h"

using namespace penspool;

namespace {

constexpr const char* CONFIG_NAME = "uri.plt";

bool is_known_rate(std::int16_t code, std::uint16_t rate) {
    for (std::size_t i = 0; i < BAUD_ROW_COUNT; ++i) {
        if (BAUD_ROWS[i].baudCode == code && BAUD_ROWS[i].baudRate == rate)
            return true;
    }
    return false;
}

void check_settings(const PlotSettings& s, const PlotSettings& d, bool withFile) {
    fuzz_check(is_known_rate(s.baudCode, s.baudRate), "the rate code and the speed agree");
    fuzz_check(s.parity >= 0 && s.parity <= 2, "parity 0 to 2");
    fuzz_check(s.dataBits == 0 || s.dataBits == 1, "data bits code 0 or 1");
    fuzz_check(s.stopBits == 0 || s.stopBits == 1, "stop bits code 0 or 1");
    fuzz_check(s.handshake >= HANDSHAKE_CTS_RTS && s.handshake <= HANDSHAKE_BUFFER_QUERY,
               "handshake 0 to 3");
    fuzz_check(s.ackNak == (s.handshake == 2 ? 1 : 0) || withFile,
               "ACK/NAK exactly when the URI's handshake is ACK/NAK");
    fuzz_check(s.delay >= 0, "no negative delay");
    fuzz_check(s.longAxis == d.longAxis && s.deleteAfterSend == d.deleteAfterSend &&
                   s.portForced == d.portForced && s.handshakeForced == d.handshakeForced,
               "the URI leaves what only the command line sets alone");
    fuzz_check(
        withFile || (s.port == d.port && s.defaultExtension.view() == d.defaultExtension.view()),
        "without a file the port and the extension stay");
}

void take_apart(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    DeviceUri uri;
    UriError error;
    if (!parse_device_uri(text.c_str(), uri, error)) {
        fuzz_check(!error.empty(), "a refused URI has a reason");
        return;
    }
    fuzz_check(!uri.device.empty(), "a device is named");
    fuzz_check(uri.device.c_str()[0] == '/' || is_network_device(uri),
               "the device is a path or a network address");
    fuzz_check(uri.fieldCount >= 0 && static_cast<std::size_t>(uri.fieldCount) <= URI_FIELD_LIMIT,
               "no more fields than options");
    const bool withFile = !uri.configPath.empty();
    fuzz_check(!withFile || uri.configPath.c_str()[0] == '/', "the file's path is absolute");
    if (withFile)
        uri.configPath = fuzz_directory() + CONFIG_NAME;

    PlotSettings defaults;
    fill_builtin_defaults(defaults);
    PlotSettings settings;
    fuzz_check(apply_device_uri(uri, defaults, settings, error), "the file of the URI is read");
    check_settings(settings, defaults, withFile);
}

void set_up() {
    write_fuzz_file(CONFIG_NAME,
                    "MODEL=7586B\nCOMMUNICATION=(BAUD=4800, PARITY=ODD, DATABITS=7, STOPBITS=2, "
                    "HANDSHAKE=2, DELAY=20, PORT=1)\nDEFAULT_EXTENSION='plt'\n");
}

}  // namespace

PENSPOOL_FUZZ_TARGET(take_apart, set_up)
