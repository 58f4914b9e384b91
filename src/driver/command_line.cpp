#include "driver/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/keywords.h"
#include "core/messages.h"
#include "core/settings.h"
#include "driver/config_check.h"
#include "driver/describe.h"
#include "driver/plot_queue.h"
#include "driver/program.h"
#include "link/port_list.h"
#include "support/files.h"
#include "support/process_exit.h"

namespace penspool {

namespace {

enum SwitchCode : std::int16_t {
    SWITCH_PORT = 1,
    SWITCH_DELAY = 2,
    SWITCH_NOMODEM = 3,
    SWITCH_ACKNAK = 4,
    SWITCH_MODEM = 5,
    SWITCH_LONGAXIS = 6,
    SWITCH_DELETE = 7,
    SWITCH_RESUME = 8,
};

const KeywordEntry SWITCH_KEYWORDS[] = {
    {"PORT", SWITCH_PORT},     {"DELAY", SWITCH_DELAY},   {"NOMODEM", SWITCH_NOMODEM},
    {"ACKNAK", SWITCH_ACKNAK}, {"MODEM", SWITCH_MODEM},   {"LONGAXIS", SWITCH_LONGAXIS},
    {"DELETE", SWITCH_DELETE}, {"RESUME", SWITCH_RESUME}, {"", 0},
};
constexpr const char* SWITCH_DELIMITERS = " =/-";
constexpr std::size_t SWITCH_AREA = 80;
constexpr std::size_t ANSWER_AREA = 76;
constexpr const char* CHECK_CONFIG = "--check-config";
constexpr const char* DESCRIBE = "--describe";
constexpr const char* JSON = "--json";

constexpr const char* USAGE =
    "Usage: penspool [switches] [@responsefile] plotfile...\n"
    "Sends plot files to a plotter on a serial port.\n"
    "Switches (/ or -, any case, unique abbreviations):\n"
    "  /PORT=n     use COMn (also /n)\n"
    "  /DELAY=n    spend n rounds of about a microsecond before every byte\n"
    "  /NOMODEM    do not use the modem control lines\n"
    "  /MODEM      use the modem control lines (the default)\n"
    "  /ACKNAK     ACK/NAK block handshake\n"
    "  /LONGAXIS   send a drawing longer than one frame once per frame\n"
    "  /DELETE     delete each plot file once it was sent whole\n"
    "  /RESUME     go on with each file where a stopped run left it\n"
    "  -h, --help, /?   this help     --version   the version\n"
    "  --list-ports [--json]   list the serial ports and which are COM1 and COM2\n"
    "  --check-config   show where plotter.plt is found, what each of its lines\n"
    "                   sets with these switches, and the settings; sends nothing\n"
    "  --describe [--json] plotfile...   what each file draws, its pens, pen lifts,\n"
    "                   plot time and the papers it fits; sends nothing\n"
    "Handshakes (HANDSHAKE= in plotter.plt): 0 CTS/RTS, 1 XON/XOFF, 2 ACK/NAK,\n"
    "  3 buffer query: the plotter is asked how much room it has before bytes go,\n"
    "    for USB adapters and network servers that lose its XOFF\n"
    "COMn is the device in $PENSPOOL_COMn (else /dev/ttyS(n-1)): a tty such as\n"
    "/dev/ttyUSB0, or a serial server, rfc2217://HOST:PORT or tcp://HOST:PORT\n";

/// Reads a decimal number as atoi does (leading blanks, a sign, digits up to
/// the first other character), held to the 16-bit range. False when there is
/// no digit.
bool read_decimal(const char* text, std::int32_t* value) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    std::int32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n < 100000)
            n = n * 10 + (*p - '0');
    }
    *value = negative ? -n : n;
    return true;
}

std::int16_t clamp16(std::int32_t n) {
    return static_cast<std::int16_t>(n > 32767 ? 32767 : n < -32768 ? -32768 : n);
}

void select_port(PlotSettings& s, std::int32_t comNumber) {
    s.port = clamp16(comNumber - 1);
    s.portForced = 1;
}

[[noreturn]] void print_and_end(std::FILE* stream, const std::string& text, int status) {
    std::fwrite(text.data(), 1, text.size(), stream);
    end_process(status);
}

void handle_informational(const char* argument, const char* next) {
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0 ||
        std::strcmp(argument, "/?") == 0 || std::strcmp(argument, "-?") == 0) {
        print_and_end(stdout, USAGE, 0);
    }
    if (std::strcmp(argument, "--version") == 0) {
        print_and_end(stdout, std::string("penspool ") + PENSPOOL_VERSION + "\n", 0);
    }
    if (std::strcmp(argument, "--list-ports") == 0) {
        print_and_end(stdout, port_listing(next != nullptr && std::strcmp(next, "--json") == 0), 0);
    }
}

/// Applies one switch; returns how many following arguments it used.
int apply_switch(PlotSettings& s, const char* argument, const char* next) {
    handle_informational(argument, next);
    FixedText<SWITCH_AREA> text(argument + 1);
    std::int16_t code = 0;
    char* value = nullptr;
    match_keyword(text.data(), SWITCH_KEYWORDS, SWITCH_DELIMITERS, &code, &value);
    std::int32_t n = 0;
    switch (code) {
        case SWITCH_PORT:
            if (read_decimal(value, &n) && n != 0) {
                select_port(s, n);
            } else if (next != nullptr && read_decimal(next, &n) && n != 0) {
                select_port(s, n);
                return 1;
            }
            return 0;
        case SWITCH_DELAY:
            if (read_decimal(value, &n))
                s.delay = clamp16(n);
            return 0;
        case SWITCH_NOMODEM:
            s.modemControl = 0;
            return 0;
        case SWITCH_ACKNAK:
            s.ackNak = 1;
            s.handshake = 2;
            s.handshakeForced = 1;
            return 0;
        case SWITCH_MODEM:
            s.modemControl = 1;
            return 0;
        case SWITCH_LONGAXIS:
            s.longAxis = 1;
            s.framesLeft = 0;
            return 0;
        case SWITCH_DELETE:
            s.deleteAfterSend = 1;
            return 0;
        case SWITCH_RESUME:
            s.resumeFromRecord = 1;
            return 0;
        default:
            break;
    }
    // No keyword: the switch names a port by number, as /3 does. Without a
    // number it names nothing at all, which is a mistake worth stopping for.
    if (!read_decimal(argument + 1, &n)) {
        print_and_end(stderr,
                      std::string("penspool: unknown switch \"") + argument + "\"\n\n" + USAGE,
                      EXIT_USAGE);
    }
    select_port(s, n);
    return 0;
}

// Absolute paths begin with "/" here, as switches do. A word whose directory
// part is an existing directory, such as /home/me/plots/part1, is a path.
bool is_absolute_path(const char* word) {
    std::string text(word);
    std::size_t lastSlash = text.find_last_of('/');
    return word[0] == '/' && lastSlash != std::string::npos && lastSlash > 0 &&
           directory_exists(text.substr(0, lastSlash).c_str());
}

bool is_switch(const char* word) {
    return (word[0] == '/' || word[0] == '-') && !is_absolute_path(word);
}

void ask_for_plot_file() {
    print_message(MSG_PROMPT);
    std::fflush(stdout);
    std::string answer;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        if (answer.size() < ANSWER_AREA - 1)
            answer += static_cast<char>(c);
    }
    // A name ends at a NUL byte, so an answer that begins with one is empty.
    answer.resize(std::strlen(answer.c_str()));
    if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    if (!answer.empty())
        queue_plot_file(answer.c_str());
}

}  // namespace

void parse_command_line(std::int16_t argc, char** argv) {
    PlotSettings& s = default_settings();
    fill_builtin_defaults(s);
    bool checkConfig = false;
    bool describe = false;
    bool describeJson = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, CHECK_CONFIG) == 0) {
            checkConfig = true;
        } else if (std::strcmp(argument, DESCRIBE) == 0) {
            describe = true;
            if (i + 1 < argc && std::strcmp(argv[i + 1], JSON) == 0)
                describeJson = ++i > 0;
        } else if (is_switch(argument)) {
            i += apply_switch(s, argument, i + 1 < argc ? argv[i + 1] : nullptr);
        } else {
            queue_plot_file(argument);
        }
    }
    // The check reads the configuration as the first plot file would, so
    // it comes after every switch and before any question.
    if (checkConfig) {
        std::string report;
        int status = check_plotter_config(report);
        print_and_end(stdout, report, status);
    }
    // Described, like checked, with the configuration a run would read.
    if (describe) {
        std::string report;
        int status = describe_queued_files(describeJson, report);
        print_and_end(stdout, report, status);
    }
    if (plot_queue().queueCount == 0)
        ask_for_plot_file();
}

}  // namespace penspool
