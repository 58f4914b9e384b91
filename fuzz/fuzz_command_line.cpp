// The command line: the input is the argument words, separated by NUL bytes,
// up to the first NUL followed by a line feed; what follows that pair is
// standard input, which answers the plot-file prompt. An input that starts
// with the pair names no word at all, so the prompt is asked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "driver/command_line.h"
#include "driver/plot_queue.h"
#include "harness.h"

using namespace penspool;

namespace {

constexpr std::string_view INPUT_MARK("\0\n", 2);
constexpr std::size_t MOST_WORDS = 4096;

void check_queue() {
    const PlotQueue& q = plot_queue();
    int nodes = 0;
    for (const PlotQueueNode* n = q.queueHead; n != nullptr; n = n->next) ++nodes;
    fuzz_check(nodes == q.queueCount || q.queueCount == INT16_MAX,
               "the queue holds every name counted");
}

// The switches reach only the port, delay, modem, handshake, long-axis and
// delete fields; everything else keeps the built-in default.
void check_defaults() {
    const PlotSettings& s = default_settings();
    fuzz_check(s.baudCode == 7 && s.baudRate == 9600 && s.parity == 0 && s.dataBits == 1 &&
                   s.stopBits == 0 && s.originDirective == 0 && s.model == 0,
               "no switch changes the line settings or the model");
    fuzz_check(s.eomChar == 3 && s.syncChar == 2 && s.defaultExtension.view() == ".000",
               "no switch changes the block characters or the extension");
    fuzz_check((s.handshake == 0 && s.ackNak == 0) || (s.handshake == 2 && s.ackNak == 1),
               "the handshake is CTS/RTS or the ACK/NAK switch");
}

void parse(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t mark = input.find(INPUT_MARK);
    set_standard_input(mark == std::string_view::npos ? std::string_view()
                                                      : input.substr(mark + INPUT_MARK.size()));
    std::string_view line = input.substr(0, mark);
    std::vector<std::string> words;
    if (!line.empty())
        words = split_bytes(line, '\0', MOST_WORDS);
    std::vector<char*> argv;
    std::string program = "penspool";
    argv.push_back(program.data());
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    parse_command_line(static_cast<std::int16_t>(argv.size() - 1), argv.data());
    check_queue();
    check_defaults();
}

}  // namespace

PENSPOOL_FUZZ_TARGET(parse, no_setup)
