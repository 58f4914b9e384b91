#include "stats_json.h"

#include <gtest/gtest.h>

namespace penspool::vplotter {
namespace {

TEST(StatsJsonTest, SummaryHoldsEveryCountAndTimeInSeconds) {
    PlotterStats s;
    s.bytesReceived = 32768;
    s.bytesLost = 2;
    s.bytesPlotted = 32766;
    s.xoffCount = 3;
    s.xonCount = 2;
    s.bytesAfterXoff = {4, 16, 0};
    s.firstByte = 12000000001;
    s.lastByte = 15500000000;
    s.arrivalGaps = {2000000, 1041666, 1041666, 1500000};
    s.lastPlotted = 15600000000;
    s.repliesSent = 2;
    s.escBAnswers = 40;
    s.escEAnswers = 1;
    s.bufferDiscards = 1;
    s.bytesDiscarded = 700;
    s.deviceControlBytes = 126;
    s.powerCuts = 1;
    s.bytesLostToPowerCut = 300;
    s.marksCut = 2;
    s.ioError = 16;
    s.connections = 1;
    s.finalDtr = 1;
    s.started = 11000000000;
    s.ended = 16000000000;
    Options o;
    o.plotRate = 300;
    EXPECT_EQ(stats_json(s, o),
              "{\n"
              "  \"bytes_received\": 32768,\n"
              "  \"bytes_lost\": 2,\n"
              "  \"bytes_plotted\": 32766,\n"
              "  \"xoff_count\": 3,\n"
              "  \"xon_count\": 2,\n"
              "  \"bytes_after_xoff\": [4, 16, 0],\n"
              "  \"max_bytes_after_xoff\": 16,\n"
              "  \"first_byte_s\": 12.000000001,\n"
              "  \"last_byte_s\": 15.500000000,\n"
              "  \"arrival_gap_min_s\": 0.001041666,\n"
              "  \"arrival_gap_median_s\": 0.001500000,\n"
              "  \"arrival_gap_max_s\": 0.002000000,\n"
              "  \"last_plotted_s\": 15.600000000,\n"
              "  \"replies_sent\": 2,\n"
              "  \"acknowledgements_sent\": 0,\n"
              "  \"esc_b_answers\": 40,\n"
              "  \"esc_l_answers\": 0,\n"
              "  \"esc_e_answers\": 1,\n"
              "  \"esc_o_answers\": 0,\n"
              "  \"buffer_discards\": 1,\n"
              "  \"bytes_discarded\": 700,\n"
              "  \"device_control_bytes\": 126,\n"
              "  \"power_cuts\": 1,\n"
              "  \"bytes_lost_to_power_cut\": 300,\n"
              "  \"marks_cut\": 2,\n"
              "  \"io_error\": 16,\n"
              "  \"bytes_while_cts_or_dsr_off\": 0,\n"
              "  \"connections\": 1,\n"
              "  \"hung_up\": false,\n"
              "  \"final_dtr\": true,\n"
              "  \"final_rts\": null,\n"
              "  \"started_s\": 11.000000000,\n"
              "  \"ended_s\": 16.000000000,\n"
              "  \"baud\": 9600,\n"
              "  \"buffer\": 1024,\n"
              "  \"plot_rate\": 300,\n"
              "  \"draw_seconds\": null,\n"
              "  \"last_drawn_s\": null,\n"
              "  \"draw_speed\": null,\n"
              "  \"handshake\": \"xonxoff\"\n"
              "}\n");
}

TEST(StatsJsonTest, NoBytesGiveNullTimesAndEmptyList) {
    PlotterStats s;
    std::string json = stats_json(s, Options());
    EXPECT_NE(json.find("\"bytes_after_xoff\": [],"), std::string::npos);
    EXPECT_NE(json.find("\"max_bytes_after_xoff\": 0,"), std::string::npos);
    EXPECT_NE(json.find("\"first_byte_s\": null,"), std::string::npos);
    EXPECT_NE(json.find("\"last_byte_s\": null,"), std::string::npos);
    EXPECT_NE(json.find("\"arrival_gap_median_s\": null,"), std::string::npos);
}

}  // namespace
}  // namespace penspool::vplotter
