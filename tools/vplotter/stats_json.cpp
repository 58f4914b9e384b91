#include "stats_json.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace penspool::vplotter {
namespace {

std::string seconds(Nanos t) {
    if (t < 0)
        return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%" PRId64 ".%09" PRId64, t / 1000000000, t % 1000000000);
    return text;
}

std::string decimal(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string draw_speed(const DrawSpeed& d) {
    return "{\"down_cm_s\": " + decimal(d.downCmS) + ", \"up_cm_s\": " + decimal(d.upCmS) +
           ", \"acceleration_g\": " + decimal(d.accelerationG) +
           ", \"lift_s\": " + decimal(d.liftS) + ", \"pen_change_s\": " + decimal(d.penChangeS) +
           "}";
}

std::string count_list(const std::vector<std::int64_t>& counts) {
    std::string text = "[";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(counts[i]);
    }
    return text + "]";
}

/// The shortest, median and longest of `gaps`; -1 each when there are none.
struct GapSummary {
    Nanos shortest = -1, median = -1, longest = -1;
};
GapSummary summarise(std::vector<Nanos> gaps) {
    if (gaps.empty())
        return {};
    auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::nth_element(gaps.begin(), middle, gaps.end());
    auto [shortest, longest] = std::minmax_element(gaps.begin(), gaps.end());
    return {*shortest, *middle, *longest};
}

std::string line_state(int state) {
    return state < 0 ? "null" : state ? "true" : "false";
}

const char* handshake_name(Handshake h) {
    switch (h) {
        case Handshake::XON_XOFF:
            return "xonxoff";
        case Handshake::NONE:
            return "none";
        case Handshake::ACK_NAK:
            return "acknak";
    }
    return "none";
}

}  // namespace

std::string stats_json(const PlotterStats& s, const Options& o) {
    std::int64_t most = 0;
    for (std::int64_t n : s.bytesAfterXoff) most = std::max(most, n);
    std::string j = "{\n";
    auto field = [&j](const char* name, const std::string& value, bool last = false) {
        j += std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n");
    };
    field("bytes_received", std::to_string(s.bytesReceived));
    field("bytes_lost", std::to_string(s.bytesLost));
    field("bytes_plotted", std::to_string(s.bytesPlotted));
    field("xoff_count", std::to_string(s.xoffCount));
    field("xon_count", std::to_string(s.xonCount));
    field("bytes_after_xoff", count_list(s.bytesAfterXoff));
    field("max_bytes_after_xoff", std::to_string(most));
    field("first_byte_s", seconds(s.firstByte));
    field("last_byte_s", seconds(s.lastByte));
    GapSummary gaps = summarise(s.arrivalGaps);
    field("arrival_gap_min_s", seconds(gaps.shortest));
    field("arrival_gap_median_s", seconds(gaps.median));
    field("arrival_gap_max_s", seconds(gaps.longest));
    field("last_plotted_s", seconds(s.lastPlotted));
    field("replies_sent", std::to_string(s.repliesSent));
    field("acknowledgements_sent", std::to_string(s.acknowledgementsSent));
    field("esc_b_answers", std::to_string(s.escBAnswers));
    field("esc_l_answers", std::to_string(s.escLAnswers));
    field("esc_e_answers", std::to_string(s.escEAnswers));
    field("esc_o_answers", std::to_string(s.escOAnswers));
    field("buffer_discards", std::to_string(s.bufferDiscards));
    field("bytes_discarded", std::to_string(s.bytesDiscarded));
    field("device_control_bytes", std::to_string(s.deviceControlBytes));
    field("power_cuts", std::to_string(s.powerCuts));
    field("bytes_lost_to_power_cut", std::to_string(s.bytesLostToPowerCut));
    field("marks_cut", std::to_string(s.marksCut));
    field("io_error", std::to_string(s.ioError));
    field("bytes_while_cts_or_dsr_off", std::to_string(s.bytesWhileCtsOrDsrOff));
    field("connections", std::to_string(s.connections));
    field("hung_up", s.hungUp ? "true" : "false");
    field("final_dtr", line_state(s.finalDtr));
    field("final_rts", line_state(s.finalRts));
    field("started_s", seconds(s.started));
    field("ended_s", seconds(s.ended));
    field("baud", std::to_string(o.baud));
    field("buffer", std::to_string(o.bufferBytes));
    field("plot_rate", std::to_string(o.plotRate));
    field("draw_seconds", o.drawSpeed.on ? decimal(s.drawSeconds) : "null");
    field("last_drawn_s", o.drawSpeed.on ? seconds(s.lastDrawn) : "null");
    field("draw_speed", o.drawSpeed.on ? draw_speed(o.drawSpeed) : "null");
    field("handshake", std::string("\"") + handshake_name(o.handshake) + "\"", true);
    return j + "}\n";
}

}  // namespace penspool::vplotter
