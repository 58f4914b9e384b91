#include "link/line_timing.h"

namespace penspool {

namespace {

/// `span` in characters of the line, rounded up or down.
int characters_in(Nanos span, Nanos charTime, bool roundUp) {
    return static_cast<int>((span + (roundUp ? charTime - 1 : 0)) / charTime);
}

int clamp(int value, int least, int most) {
    return value < least ? least : value > most ? most : value;
}

}  // namespace

std::int32_t rate_bits_per_second(std::int16_t rateCode) {
    static constexpr std::int32_t RATES[] = {110,  150,  300,   600,   1200, 2400,
                                             4800, 9600, 19200, 38400, 57600};
    if (rateCode < 0)
        return RATES[0];
    if (rateCode == 10)
        return RATES[10];
    if (rateCode >= 9)
        return RATES[9];
    return RATES[rateCode];
}

std::uint8_t line_control(std::int16_t rateCode, std::int16_t parity, std::int16_t dataBits,
                          std::int16_t stopBits) {
    unsigned rateBits = rateCode >= 0 && rateCode <= 7 ? static_cast<unsigned>(rateCode) : 0;
    unsigned parityBits = parity == 1 ? 1u : parity == 2 ? 3u : 0u;
    unsigned stopBit = static_cast<unsigned>(stopBits) & 1u;
    unsigned wordBits = (static_cast<unsigned>(dataBits) & 1u) | 2u;
    return static_cast<std::uint8_t>(rateBits << 5 | parityBits << 3 | stopBit << 2 | wordBits);
}

LineSettings line_settings(std::int16_t rateCode, std::int16_t parity, std::int16_t dataBits,
                           std::int16_t stopBits) {
    std::uint8_t control = line_control(rateCode, parity, dataBits, stopBits);
    LineSettings settings;
    settings.bitsPerSecond = rate_bits_per_second(rateCode);
    settings.parity = (control & 0x18) == 0x08 ? 1 : (control & 0x18) == 0x18 ? 2 : 0;
    settings.dataBits = (control & 0x03) == 0x03 ? 8 : 7;
    settings.stopBits = (control & 0x04) != 0 ? 2 : 1;
    return settings;
}

Nanos character_time(const LineSettings& settings) {
    if (settings.bitsPerSecond <= 0)
        return 0;
    int bits = 1 + settings.dataBits + (settings.parity != 0 ? 1 : 0) + settings.stopBits;
    return bits * SECOND / settings.bitsPerSecond;
}

Pace pace_for(Nanos charTime) {
    if (charTime <= 0)
        return Pace{};
    int withinBudget = XOFF_BUDGET - characters_in(DELIVERY_LATENCY, charTime, true);
    int byTime = characters_in(IN_FLIGHT_TIME, charTime, true);
    Pace pace;
    pace.inFlightLimit = clamp(withinBudget > byTime ? withinBudget : byTime, 2, MOST_IN_FLIGHT);
    pace.refillMark =
        clamp(characters_in(REFILL_AHEAD, charTime, false), 1, pace.inFlightLimit - 1);
    return pace;
}

LineModel line_model(const LineSettings& settings) {
    LineModel model;
    retime(model, character_time(settings));
    return model;
}

void retime(LineModel& model, Nanos charTime) {
    model.charTime = charTime;
    model.pace = pace_for(charTime);
}

int modelled_in_flight(const LineModel& model, Nanos at) {
    if (model.lineFreeAt <= at || model.charTime <= 0)
        return 0;
    return static_cast<int>((model.lineFreeAt - at + model.charTime - 1) / model.charTime);
}

void account_sent(LineModel& model, Nanos at, int count) {
    model.lineFreeAt = (model.lineFreeAt > at ? model.lineFreeAt : at) + count * model.charTime;
}

Nanos drained_to(const LineModel& model, int mark) {
    return model.lineFreeAt - mark * model.charTime;
}

Nanos refill_time(const LineModel& model, Nanos at, Nanos deadline) {
    if (modelled_in_flight(model, at) < model.pace.inFlightLimit)
        return at;
    Nanos until = drained_to(model, model.pace.refillMark);
    if (until > deadline)
        until = drained_to(model, model.pace.inFlightLimit - 1);
    return until < deadline ? until : deadline;
}

}  // namespace penspool
