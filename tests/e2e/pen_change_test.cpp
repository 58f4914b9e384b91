// Pen changes on a plotter with fewer stalls than the drawing has pens
// (PENS), against the virtual plotter over a real pty: the prompt on the
// status screen and on the standard streams, the stall each selection goes
// to, what the plotter receives in place of the file's SP, Q and the end of
// input at the prompt, and a file whose pens no rewrite can reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/case_run.h"
#include "harness/plotter_run.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds RUN_DEADLINE{90000};

const std::string TWO_STALLS = "MODEL = 7475A\nPENS = 2\n";
const std::string BUFFER_QUERY_TWO_STALLS =
    TWO_STALLS + "COMMUNICATION = (BAUD=9600, HANDSHAKE=3)\n";

std::string prompt(int pen, int stall, bool whenStopped) {
    return "Put pen " + std::to_string(pen) + " in stall " + std::to_string(stall) +
           (whenStopped ? " when the plotter has stopped" : "") + ", then press a key";
}

// The prompt as the help row shows it, centred.
std::string prompt_row(const std::string& text) {
    return row_at(1 + (80 - static_cast<int>(text.size())) / 2, text);
}

// A line drawn with the pen after each selection.
std::string stroke(std::size_t i) {
    std::string x = std::to_string(100 * (i + 1));
    return "PA" + x + ",0;PD" + x + ",100;PU;";
}

// One selection of the file and what the plotter must get for it.
struct Selection {
    int pen;
    int stall;    ///< the stall selected in its place
    bool change;  ///< the user is asked to put the pen in that stall first
};

struct PlannedFile {
    std::string plot;      ///< the file
    std::string received;  ///< what the plotter must receive for it
    std::string out;       ///< the prompts, on standard output
    std::string input;     ///< a line for each prompt
};

PlannedFile planned(const std::vector<Selection>& selections, const std::string& putAway) {
    PlannedFile f{"IN;", "IN;", "", ""};
    for (std::size_t i = 0; i < selections.size(); ++i) {
        const Selection& s = selections[i];
        f.plot += "SP" + std::to_string(s.pen) + ";" + stroke(i);
        f.received += (s.change ? putAway : "") + "SP" + std::to_string(s.stall) + ";" + stroke(i);
        if (s.change) {
            f.out += prompt(s.pen, s.stall, true) + "\n";
            f.input += "\n";
        }
    }
    return f;
}

// The three pens of the examples on two stalls: pen 3 goes to stall 1.
const std::vector<Selection> THREE_PENS = {{1, 1, false}, {2, 2, false}, {3, 1, true}};
const PlannedFile THREE = planned(THREE_PENS, "SP0;");
// The file up to pen 3's selection.
const std::string BEFORE_PEN_3 = THREE.plot.substr(0, THREE.plot.find("SP3;"));

// A run over the standard streams: each prompt answered by a line.
struct SequenceRow {
    std::string name;
    std::string config;
    std::vector<std::vector<Selection>> files;
    std::string putAway = "SP0;";
};

std::vector<E2eCase> pen_change_cases() {
    std::vector<E2eCase> cases;
    const std::vector<SequenceRow> rows = {
        {"ThreePensOnTwoStalls", TWO_STALLS, {THREE_PENS}},
        {"ModelWithoutSp0LiftsThePen", "PENS = 2\n", {THREE_PENS}, "PU;"},
        // The least recently selected stall takes the pen, then holds it.
        {"LeastRecentlySelectedStall",
         TWO_STALLS,
         {{{1, 1, false}, {2, 2, false}, {3, 1, true}, {2, 2, false}, {1, 1, true}}}},
        {"EachNewPenToTheOlderStall",
         TWO_STALLS,
         {{{2, 2, false}, {1, 1, false}, {3, 2, true}, {4, 1, true}, {3, 2, false}}}},
        {"NeverSelectedStallsFirst",
         TWO_STALLS,
         {{{3, 1, true}, {3, 1, false}, {1, 2, true}, {2, 1, true}}}},
        {"ThreeStalls",
         "MODEL = 7475A\nPENS = 3\n",
         {{{1, 1, false}, {4, 2, true}, {2, 3, true}, {3, 1, true}, {4, 2, false}}}},
        // The stalls last for the run: the second file finds pen 3 in stall 1.
        {"StallsLastForTheRun", TWO_STALLS, {{{3, 1, true}}, {{3, 1, false}, {1, 2, true}}}},
        // Without PENS every selection goes as the file has it.
        {"WithoutPensNothingChanges", "MODEL = 7475A\n", {{{1, 1, false}, {5, 5, false}}}},
    };
    for (const SequenceRow& row : rows) {
        E2eCase c{.name = row.name, .config = row.config, .terminal = false};
        std::string received;
        for (std::size_t i = 0; i < row.files.size(); ++i) {
            PlannedFile f = planned(row.files[i], row.putAway);
            std::string name = "f" + std::to_string(i) + ".plt";
            c.files.push_back({name, f.plot});
            c.words.push_back(name);
            received += f.received;
            c.out += f.out;
            c.input += f.input;
        }
        c.received = exactly(received);
        cases.push_back(c);
    }

    // On the status screen the prompt stands on the help row, once, and
    // nothing past the pen's put-away goes until a key comes.
    auto answer_prompt = [](std::string text, std::string key) {
        return [text, key](CaseRun& run) {
            ASSERT_TRUE(run.terminal.wait_for([&] {
                return run.terminal.showed(run.screen.help, prompt_row(text));
            })) << run.terminal.dump();
            ASSERT_TRUE(run.plotter.wait_quiet(std::chrono::milliseconds(300)));
            EXPECT_EQ(without_queries(run.plotter.received()), BEFORE_PEN_3 + "SP0;");
            run.terminal.send_keys(key);
        };
    };
    auto prompted_once = [](std::string text) {
        return [text](CaseRun& run) {
            const std::string& output = run.terminal.raw_output();
            std::size_t first = output.find(text);
            EXPECT_NE(first, std::string::npos);
            EXPECT_EQ(output.find(text, first + 1), std::string::npos) << "prompted twice";
        };
    };
    cases.push_back({.name = "ScreenPromptsOnce",
                     .files = {{"pens.plt", THREE.plot}},
                     .config = TWO_STALLS,
                     .words = {"pens.plt"},
                     .during = answer_prompt(prompt(3, 1, true), "x"),
                     .received = exactly(THREE.received),
                     .sent = {{"pens.plt", 15}},
                     .after = prompted_once(prompt(3, 1, true))});
    // The buffer query tells when the plotter has drawn everything: the
    // prompt comes then, without its "when".
    cases.push_back({.name = "BufferQueryPromptsOnceDrawn",
                     .files = {{"pens.plt", THREE.plot}},
                     .config = BUFFER_QUERY_TWO_STALLS,
                     .words = {"pens.plt"},
                     .during = answer_prompt(prompt(3, 1, false), "x"),
                     .received = plot_among_queries(THREE.received),
                     .sent = {{"pens.plt", 15}},
                     .after = [once = prompted_once(prompt(3, 1, false))](CaseRun& run) {
                         once(run);
                         // The plotter was asked for its status between the
                         // put-away and the new pen's selection.
                         std::string got = run.plotter.received();
                         std::size_t putAway = got.find("SP0;");
                         std::size_t asked = got.find("\033.O", putAway);
                         ASSERT_NE(putAway, std::string::npos);
                         EXPECT_LT(asked, got.find("SP1;", putAway));
                     }});
    // Q stops the file as it does anywhere else, and the next file goes;
    // the pen the user did not put in leaves the stalls as they were.
    const std::string next = "IN;SP1;PA0,0;PD100,100;PU;SP0;";
    for (const char* key : {"q", "Q", "\003"}) {
        cases.push_back({.name = std::string("StopAtThePrompt") + (key[0] == 3 ? "CtrlC" : key),
                         .files = {{"pens.plt", THREE.plot}, {"next.plt", next}},
                         .config = TWO_STALLS,
                         .words = {"pens.plt", "next.plt"},
                         .during = answer_prompt(prompt(3, 1, true), key),
                         .received = exactly(BEFORE_PEN_3 + "SP0;" + next),
                         .sent = {{"pens.plt", 15}, {"next.plt", 15}}});
    }
    cases.push_back({.name = "StandardStreamsQuitStops",
                     .files = {{"pens.plt", THREE.plot}, {"next.plt", next}},
                     .config = TWO_STALLS,
                     .words = {"pens.plt", "next.plt"},
                     .received = exactly(BEFORE_PEN_3 + "SP0;" + next),
                     .out = prompt(3, 1, true) + "\n",
                     .terminal = false,
                     .input = "q\n"});
    // Nobody to answer: the run ends, the next file unsent.
    cases.push_back({.name = "EndOfInputAtThePromptIsNoAnswer",
                     .files = {{"pens.plt", THREE.plot}, {"next.plt", next}},
                     .config = TWO_STALLS,
                     .words = {"pens.plt", "next.plt"},
                     .received = exactly(BEFORE_PEN_3 + "SP0;"),
                     .status = 7,
                     .out = prompt(3, 1, true) + "\n",
                     .err = "No answer: the end of input came at the question\n",
                     .terminal = false});

    // The plot-origin directive is still placed by the filter, and an SP
    // right after it is rewritten.
    const std::string body = "SP3;PA1000,500;PD31000,500,31000,20500;PU;SP0;";
    cases.push_back(
        {.name = "PlotOriginDirectiveBesideTheRewrite",
         .files = {{"placed.plt", "IN;" + origin_directive("1,1000,500,31000,20500") + body}},
         .config = TWO_STALLS,
         .words = {"placed.plt"},
         .plotterOptions = {"--hard-clip", "0,0,40000,25000", "--p1p2", "400,300,39600,24700"},
         .received = exactly("IN;OH;OP;SC1000,40200,500,24900;SP0;SP1;" + body.substr(4)),
         .out = prompt(3, 1, true) + "\n",
         .terminal = false,
         .input = "\n"});

    // PE's ":" flag selects pen 3, which no stall holds and no rewrite can
    // reach: the file is refused whole, the next one sent.
    const std::string polyline =
        std::string("IN;SP1;PE:") + static_cast<char>(191 + 2 * 3) + "<=\xbf\xbfG\xc2\xbf;";
    cases.push_back({.name = "PolylinePenWithoutStallRefused",
                     .files = {{"pe.plt", polyline}, {"next.plt", next}},
                     .config = TWO_STALLS,
                     .words = {"pe.plt", "next.plt"},
                     .received = exactly(next),
                     .status = 3,
                     .err = "{dir}/pe.plt: pen 3 is selected by the \":\" flag of PE at offset ",
                     .errBegins = true,
                     .terminal = false});
    // With its pen in its own stall the same kind of file goes as it is.
    const std::string ownStall =
        std::string("IN;SP1;PE:") + static_cast<char>(191 + 2 * 2) + "<=\xbf\xbfG\xc2\xbf;";
    cases.push_back({.name = "PolylinePenInItsStallSent",
                     .files = {{"pe.plt", ownStall}},
                     .config = TWO_STALLS,
                     .words = {"pe.plt"},
                     .received = exactly(ownStall),
                     .terminal = false});
    return cases;
}

class PenChangeE2eTest : public ::testing::TestWithParam<E2eCase> {};

TEST_P(PenChangeE2eTest, Runs) {
    run_case(GetParam(), {built_tools(), RUN_DEADLINE});
}

INSTANTIATE_TEST_SUITE_P(PenChange, PenChangeE2eTest, ::testing::ValuesIn(pen_change_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace penspool::e2e
