#include "replies.h"

namespace penspool::vplotter {
namespace {

std::string four_numbers(const Box& box) {
    return std::to_string(box.a) + "," + std::to_string(box.b) + "," + std::to_string(box.c) + "," +
           std::to_string(box.d);
}

std::uint8_t fault_target(Mnemonic m) {
    if (m == MNEMONIC_OH)
        return FAULT_OH;
    if (m == MNEMONIC_OP)
        return FAULT_OP;
    return FAULT_OI;
}

// Leading zeros keep the numbers readable, so an over-long answer fails on its
// length alone.
std::string sized_to(std::string text, std::size_t length) {
    if (text.size() >= length)
        return text.substr(0, length);
    return std::string(length - text.size(), '0') + text;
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
    if ((options.faultTargets & fault_target(instruction)) != 0) {
        if (options.noReply)
            return {};
        if (options.garbageReply)
            text = GARBAGE_REPLY;
        if (options.longReply > 0)
            text = sized_to(text, static_cast<std::size_t>(options.longReply));
    }
    return text + "\r";
}

std::string acknowledgement_text(const Options& options) {
    return options.noReply ? std::string() : std::string(ACKNOWLEDGEMENT);
}

}  // namespace penspool::vplotter
