#include "transmit/room_pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool {
namespace {

const std::uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

void hand(RoomPacing& pacing, const std::string& text) {
    note_handed(pacing, bytes_of(text), static_cast<std::int16_t>(text.size()));
}

PaceStep step_for(const RoomPacing& pacing, const std::string& text, std::int16_t* allowed) {
    return next_pace_step(pacing, bytes_of(text), static_cast<std::int16_t>(text.size()), allowed);
}

TEST(AnswerReaderTest, ReadsADecimalNumberEndedByALineEnd) {
    struct Case {
        std::string bytes;
        AnswerStep last;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"1024\r", AnswerStep::DONE, 1024},
        {"0\r", AnswerStep::DONE, 0},
        {"8\n", AnswerStep::DONE, 8},
        // What comes before the number: the line end of an answer before, blanks.
        {"\r\n  512\r", AnswerStep::DONE, 512},
        // Blanks after it, as some plotters pad their answers.
        {"  512  \r", AnswerStep::DONE, 512},
        {"\t64\t \n", AnswerStep::DONE, 64},
        {"999999999\r", AnswerStep::DONE, 999999999},
        {"102", AnswerStep::MORE, 102},
        {"1234567890\r", AnswerStep::UNREADABLE, 0},
        {"-1\r", AnswerStep::UNREADABLE, 0},
        {"12a\r", AnswerStep::UNREADABLE, 0},
        {"?garbage!\r", AnswerStep::UNREADABLE, 0},
        {"7475A\r", AnswerStep::UNREADABLE, 0},
        {"10 24\r", AnswerStep::UNREADABLE, 0},
        {"512 x\r", AnswerStep::UNREADABLE, 0},
        {"512" + std::string(40, ' '), AnswerStep::UNREADABLE, 0},
        {std::string(40, ' '), AnswerStep::UNREADABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        AnswerReader reader;
        AnswerStep step = AnswerStep::MORE;
        for (char byte : c.bytes) {
            step = read_answer_byte(reader, static_cast<std::uint8_t>(byte));
            if (step != AnswerStep::MORE)
                break;
        }
        EXPECT_EQ(step, c.last);
        if (step == AnswerStep::DONE) {
            EXPECT_EQ(reader.value, c.value);
        }
    }
}

TEST(RoomPacingTest, AsksAheadAndCountsWhatWentAfterTheQuestion) {
    RoomPacing pacing = start_pacing(true, 100);
    std::string run(500, 'x');
    std::int16_t allowed = 0;
    // Nothing is known yet: ask, then wait for the answer.
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::ASK);
    note_asked(pacing);
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::READ_ANSWER);
    note_answer(pacing, 1024);
    EXPECT_EQ(pacing.allowance, 1024 - ROOM_RESERVE);
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::SEND);
    EXPECT_EQ(allowed, 500);
    hand(pacing, run);
    hand(pacing, std::string(409, 'x'));
    // Less allowance left than asked ahead: the next question goes while it
    // is used up.
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::ASK);
    note_asked(pacing);
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::SEND);
    EXPECT_EQ(allowed, 99);
    hand(pacing, std::string(99, 'x'));
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::READ_ANSWER);
    // The plotter answered before those 99 arrived: they still take room.
    note_answer(pacing, 900);
    EXPECT_EQ(pacing.allowance, 900 - ROOM_RESERVE - 99);
    EXPECT_EQ(pacing.largestRoom, 1024);
    EXPECT_EQ(pacing.lastRoom, 900);
}

TEST(RoomPacingTest, AFullPlotterIsGivenTimeBeforeTheNextQuestion) {
    RoomPacing pacing = start_pacing(true, 100);
    std::string run(50, 'x');
    std::int16_t allowed = 0;
    note_asked(pacing);
    note_answer(pacing, ROOM_RESERVE + 10);
    EXPECT_TRUE(pacing.full);
    // What little room there is goes, without asking ahead.
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::SEND);
    EXPECT_EQ(allowed, 10);
    hand(pacing, std::string(10, 'x'));
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::WAIT);
    note_waited(pacing);
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::ASK);
    // No room at all is full too.
    note_asked(pacing);
    note_answer(pacing, 0);
    EXPECT_EQ(step_for(pacing, run, &allowed), PaceStep::WAIT);
}

TEST(RoomPacingTest, NeverAsksInsideOneOfThePlotsInstructions) {
    struct Case {
        std::string handed;  ///< what went before, with no allowance left
        std::string next;    ///< the run offered next
        std::int16_t allowed;
    };
    const std::vector<Case> cases = {
        {"\x1b", ".I81;;17:PA0,0;", 9},
        {"\x1b.", "I81;;17:PA0,0;", 8},
        {"\x1b.I81;", ";17:PA0,0;", 4},
        {"\x1b.N", ";19:", 4},
        // An instruction without parameters ends at its letter.
        {"\x1b.", "(PA0,0;", 1},
        // A byte that is no parameter ends the instruction as plot data.
        {"\x1b.I81", "PA0,0;", 1},
        // An ESC not followed by "." was plot data.
        {"\x1b", "PA0,0;", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handed + " then " + c.next);
        RoomPacing pacing = start_pacing(true, 100);
        note_asked(pacing);
        note_answer(pacing, 200);
        hand(pacing,
             std::string(static_cast<std::size_t>(pacing.allowance) - c.handed.size(), 'x'));
        hand(pacing, c.handed);
        ASSERT_EQ(pacing.allowance, 0);
        std::int16_t allowed = 0;
        EXPECT_EQ(step_for(pacing, c.next, &allowed), PaceStep::SEND);
        EXPECT_EQ(allowed, c.allowed);
    }
    // Between instructions, without allowance, the question goes again.
    RoomPacing pacing = start_pacing(true, 100);
    hand(pacing, "\x1b.I81;;17:\x1b.(");
    std::int16_t allowed = 0;
    EXPECT_EQ(step_for(pacing, "PA0,0;", &allowed), PaceStep::ASK);
}

TEST(RoomPacingTest, TheDiscardCompletesAnEscapeThePlotLeftOpen) {
    struct Case {
        std::string handed;
        const char* sequence;
    };
    const std::vector<Case> cases = {
        {"PA0,0;", "\x1b.K"},
        {"PA0,0;\x1b", ".K"},
        {"PA0,0;\x1b.", "K"},
        // Its ESC breaks unfinished parameters, and that instruction is not carried out.
        {"\x1b.I81;", "\x1b.K"},
        {"\x1b.B", "\x1b.K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handed);
        RoomPacing pacing = start_pacing(true, 100);
        hand(pacing, c.handed);
        EXPECT_STREQ(discard_sequence(pacing), c.sequence);
    }
}

TEST(RoomPacingTest, AsksAQuarterSecondOfLineTimeAndTheAnswersTimeAhead) {
    struct Case {
        std::uint16_t baudRate;
        std::int32_t largestRoom;
        double answerSeconds;
        std::int32_t askAhead;
    };
    const std::vector<Case> cases = {
        {9600, 0, 0, 240},   {57600, 0, 0, 1440},       {57600, 1024, 0, 512},
        {9600, 256, 0, 128}, {300, 0, 0, ROOM_RESERVE}, {9600, 20, 0, ROOM_RESERVE},
        {9600, 0, 0.1, 336}, {9600, 1024, 0.2, 432},    {9600, 1024, 0.5, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baudRate) + " " + std::to_string(c.largestRoom) + " " +
                     std::to_string(c.answerSeconds));
        EXPECT_EQ(ask_ahead_bytes(c.baudRate, c.largestRoom, c.answerSeconds), c.askAhead);
    }
}

// The longest wait for an answer is what the next questions allow for.
TEST(RoomPacingTest, KeepsTheLongestAnswerThatWasWaitedFor) {
    RoomPacing pacing = start_pacing(true, 100);
    for (double seconds : {0.02, 0.3, 0.1}) note_answer_waited(pacing, seconds);
    EXPECT_DOUBLE_EQ(pacing.answerSeconds, 0.3);
}

TEST(RoomPacingTest, OffPacingSendsEverything) {
    RoomPacing pacing = start_pacing(false, 100);
    std::int16_t allowed = 0;
    EXPECT_EQ(step_for(pacing, std::string(300, 'x'), &allowed), PaceStep::SEND);
    EXPECT_EQ(allowed, 300);
}

}  // namespace
}  // namespace penspool
