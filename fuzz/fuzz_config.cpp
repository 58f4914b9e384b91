// The plotter configuration file: the input is the whole of plotter.plt in
// the current directory, read once with the command line's plain defaults
// and once with the port and the handshake forced on the command line. Each
// time the configuration check reads it too, and must apply it alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/plotter_config.h"
#include "core/settings.h"
#include "driver/command_line.h"
#include "driver/config_check.h"
#include "harness.h"
#include "support/process_exit.h"

using namespace penspool;

namespace {

// The defaults record as the command line builds it: plain, or with /2 and
// /ACKNAK, which the file may not override.
void build_defaults(bool forced) {
    // Writable arrays rather than literals, since parse_command_line takes a char** in the manner
    // of main and a string literal does not convert to char*.
    char program[] = "penspool";
    char port[] = "/2";
    char ackNak[] = "/ACKNAK";
    char plot[] = "drawing";
    char* plain[] = {program, plot, nullptr};
    char* withForced[] = {program, port, ackNak, plot, nullptr};
    if (forced) {
        // The count leaves out the closing nullptr: program, /2, /ACKNAK and drawing make 4.
        parse_command_line(4, withForced);
    } else {
        parse_command_line(2, plain);
    }
}

bool is_known_rate(std::int16_t code, std::uint16_t rate) {
    struct Rate {
        std::int16_t code;
        std::uint16_t rate;
    };
    // Code and speed have to match within one row: 7 with 9600 passes, while 7 with 19200 fails
    // although both values occur in the table. Code 3 has no row, so it fails with any speed.
    constexpr Rate RATES[] = {{2, 300},  {4, 1200},  {5, 2400},  {6, 4800},
                              {7, 9600}, {8, 19200}, {9, 38400}, {10, 57600}};
    for (const Rate& r : RATES) {
        if (r.code == code && r.rate == rate)
            return true;
    }
    return false;
}

// The settings of the send that reads the file.
PlotSettings active;

void check_record(bool forced) {
    const PlotSettings& a = active;
    const PlotSettings& d = default_settings();
    fuzz_check(a.configPath.view().ends_with(CONFIG_DEFAULT_NAME),
               "configPath names the file that was read");
    fuzz_check(a.defaultExtension.c_str()[0] == '.', "the default extension starts with a point");
    fuzz_check(is_known_rate(a.baudCode, a.baudRate), "the rate code and the speed agree");
    fuzz_check(a.dataBits == 0 || a.dataBits == 1, "data bits code 0 or 1");
    fuzz_check(a.stopBits == 0 || a.stopBits == 1, "stop bits code 0 or 1");
    fuzz_check(a.handshake >= HANDSHAKE_CTS_RTS && a.handshake <= HANDSHAKE_BUFFER_QUERY,
               "handshake 0 to 3");
    fuzz_check(a.delay == d.delay || a.delay > 0, "the file only sets a delay above 0");
    fuzz_check(a.longAxis == d.longAxis && a.deleteAfterSend == d.deleteAfterSend,
               "the file leaves the command line's own switches alone");
    if (forced) {
        fuzz_check(a.port == d.port, "a forced port stays");
        fuzz_check(
            a.handshake == d.handshake && a.ackNak == d.ackNak && a.modemControl == d.modemControl,
            "a forced handshake stays, modem control included");
    }
}

bool same_record(const PlotSettings& a, const PlotSettings& b) {
    return a.port == b.port && a.baudCode == b.baudCode && a.baudRate == b.baudRate &&
           a.parity == b.parity && a.dataBits == b.dataBits && a.stopBits == b.stopBits &&
           a.delay == b.delay && a.modemControl == b.modemControl && a.handshake == b.handshake &&
           a.originDirective == b.originDirective && a.model == b.model && a.eomChar == b.eomChar &&
           a.syncChar == b.syncChar && a.ackNak == b.ackNak &&
           a.configPath.view() == b.configPath.view() &&
           a.defaultExtension.view() == b.defaultExtension.view();
}

void check_report() {
    const PlotSettings silent = active;
    std::string report;
    PlotSettings checked;
    check_plotter_config(report, checked);
    fuzz_check(same_record(checked, silent), "the check applies the file as a run does");
    for (char c : report) {
        auto byte = static_cast<unsigned char>(c);
        fuzz_check(c == '\n' || (byte >= 0x20 && byte != 0x7F),
                   "no control character of the file reaches the report");
    }
}

void read_config(const std::uint8_t* data, std::size_t size) {
    write_fuzz_file(CONFIG_DEFAULT_NAME,
                    std::string_view(reinterpret_cast<const char*>(data), size));
    for (bool forced : {false, true}) {
        build_defaults(forced);
        read_plotter_config(active);
        check_record(forced);
        check_report();
    }
}

void set_up() {
    clear_fuzz_variable(CONFIG_VARIABLE);
    set_standard_input("");
}

}  // namespace

PENSPOOL_FUZZ_TARGET(read_config, set_up)
