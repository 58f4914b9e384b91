/*
 * Builds the text of the plotter's answers. reply_text and query_reply_text work out the honest
 * answer, and with_faults then spoils it if the options aim a fault at that instruction or query.
 * The acknowledgement takes its own path and heeds only noReply, whatever the fault targets are.
 */
#include "replies.h"

namespace penspool::vplotter {
namespace {

std::string four_numbers(const Box& box) {
    return std::to_string(box.a) + "," + std::to_string(box.b) + "," + std::to_string(box.c) + "," +
           std::to_string(box.d);
}

// OI is the fallback; reply_text has already returned for instructions other than OH, OP and OI.
std::uint8_t fault_target(Mnemonic m) {
    if (m == MNEMONIC_OH)
        return FAULT_OH;
    if (m == MNEMONIC_OP)
        return FAULT_OP;
    return FAULT_OI;
}

std::uint8_t fault_target(char query) {
    switch (query) {
        case 'B':
            return FAULT_ESC_B;
        case 'L':
            return FAULT_ESC_L;
        case 'E':
            return FAULT_ESC_E;
        default:
            return FAULT_ESC_O;
    }
}

// Leading zeros keep the numbers readable, so an over-long answer fails on its
// length alone.
std::string sized_to(std::string text, std::size_t length) {
    // Cutting keeps the front and padding fills it: "250,279,10250,7479" at 3 gives "250", and "8"
    // at 6 gives "000008".
    if (text.size() >= length)
        return text.substr(0, length);
    return std::string(length - text.size(), '0') + text;
}

std::string with_faults(std::string text, std::uint8_t target, const Options& options) {
    // The order matters: silence beats the other faults, and the length applies to garbage as
    // well, so a length of 12 gives "000?garbage!". The carriage return is added afterwards and is
    // not counted in the length.
    if ((options.faultTargets & target) != 0) {
        if (options.noReply)
            return {};
        if (options.garbageReply)
            text = GARBAGE_REPLY;
        if (options.longReply > 0)
            text = sized_to(text, static_cast<std::size_t>(options.longReply));
    }
    return text + "\r";
}

}  // namespace

std::string reply_text(Mnemonic instruction, const Options& options) {
    std::string text;
    if (instruction == MNEMONIC_OH) {
        text = four_numbers(options.hardClip);
    } else if (instruction == MNEMONIC_OP) {
        text = four_numbers(options.p1p2);
    } else if (instruction == MNEMONIC_OI) {
        text = options.model;
    } else {
        return {};
    }
    return with_faults(text, fault_target(instruction), options);
}

std::string query_reply_text(char query, std::int64_t value, const Options& options) {
    return with_faults(std::to_string(value), fault_target(query), options);
}

std::string acknowledgement_text(const Options& options) {
    return options.noReply ? std::string() : std::string(ACKNOWLEDGEMENT);
}

}  // namespace penspool::vplotter
