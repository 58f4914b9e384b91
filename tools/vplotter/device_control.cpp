#include "device_control.h"

#include <algorithm>

namespace penspool::vplotter {
namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::int32_t LARGEST_PARAMETER = 32767;
// Past this many parameters every instruction has too many; counting stops.
constexpr std::int16_t MOST_COUNTED = 100;

struct InstructionRule {
    char letter;
    std::int16_t mostParameters;  ///< -1: takes none and ends at its letter
};

// The instructions of a 7475A-like plotter. The handshake and output-mode
// settings (@, H, I, M, N) take parameters: a number, then characters given
// as their decimal codes.
constexpr InstructionRule INSTRUCTIONS[] = {
    {'(', -1}, {'Y', -1}, {')', -1}, {'Z', -1}, {'A', -1}, {'B', -1},
    {'E', -1}, {'J', -1}, {'K', -1}, {'L', -1}, {'O', -1}, {'R', -1},
    {'@', 2},  {'H', 12}, {'I', 12}, {'M', 6},  {'N', 11},
};

const InstructionRule* find_instruction(std::uint8_t letter) {
    for (const InstructionRule& rule : INSTRUCTIONS)
        if (rule.letter == static_cast<char>(letter))
            return &rule;
    return nullptr;
}

void add_data(ControlStep& step, std::uint8_t b) {
    step.data[step.dataCount++] = b;
}

void read_as_data(DeviceControlParser& p, ControlStep& step, std::uint8_t b) {
    if (b == ESC) {
        p.state = ControlState::ESCAPE;
    } else {
        p.state = ControlState::DATA;
        add_data(step, b);
    }
}

void start_instruction(DeviceControlParser& p, ControlStep& step, std::uint8_t b) {
    const InstructionRule* rule = find_instruction(b);
    if (rule == nullptr) {
        step.error = IO_ERROR_INVALID_AFTER_ESCAPE;
        read_as_data(p, step, b);
        return;
    }
    if (rule->mostParameters < 0) {
        step.instruction = rule->letter;
        p.state = ControlState::DATA;
        return;
    }
    p = DeviceControlParser{ControlState::PARAMETERS, rule->letter};
}

void end_instruction(DeviceControlParser& p, ControlStep& step) {
    p.state = ControlState::DATA;
    if (p.parameters > find_instruction(static_cast<std::uint8_t>(p.letter))->mostParameters) {
        step.error = IO_ERROR_TOO_MANY_PARAMETERS;
    } else if (p.outOfRange) {
        step.error = IO_ERROR_OUT_OF_RANGE;
    } else {
        step.instruction = p.letter;
    }
}

void read_parameter_byte(DeviceControlParser& p, ControlStep& step, std::uint8_t b) {
    if (b >= '0' && b <= '9') {
        p.parameters = std::max<std::int16_t>(p.parameters, 1);
        if (p.value <= LARGEST_PARAMETER)
            p.value = p.value * 10 + (b - '0');
        p.outOfRange |= p.value > LARGEST_PARAMETER;
    } else if (b == ';') {
        // Each ";" begins another parameter, so "ESC . @ ; :" gives two empty ones.
        if (p.parameters < MOST_COUNTED)
            p.parameters = static_cast<std::int16_t>(std::max<std::int16_t>(p.parameters, 1) + 1);
        p.value = 0;
    } else if (b == ':') {
        end_instruction(p, step);
    } else {
        step.error = IO_ERROR_INVALID_IN_INSTRUCTION;
        read_as_data(p, step, b);
    }
}

}  // namespace

ControlStep feed_device_control(DeviceControlParser& p, std::uint8_t b) {
    ControlStep step;
    switch (p.state) {
        case ControlState::DATA:
            read_as_data(p, step, b);
            break;
        case ControlState::ESCAPE:
            if (b == '.') {
                p.state = ControlState::LETTER;
            } else {
                add_data(step, ESC);
                read_as_data(p, step, b);
            }
            break;
        case ControlState::LETTER:
            start_instruction(p, step, b);
            break;
        case ControlState::PARAMETERS:
            read_parameter_byte(p, step, b);
            break;
    }
    return step;
}

bool holds_escape(const DeviceControlParser& p) {
    return p.state == ControlState::ESCAPE;
}

}  // namespace penspool::vplotter
