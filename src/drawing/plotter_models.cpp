#include "drawing/plotter_models.h"

#include <iterator>

namespace penspool {

namespace {

// Sources, as cited below:
// [7470] HP 7470A Interfacing and Programming Manual (07470-90001, 1982,
//        1984). Chapter 2, "Unit Systems": the plotting area (A4: 10900 by
//        7650 plotter units, US: 10300 by 7650) and P1 250,279, P2
//        10250,7479 for both. Chapter 3, "The Select Pen Instruction, SP":
//        SP0 or SP with no parameter stores the pen; an odd pen number
//        takes the left stall, an even one the right. Chapter 3, "The
//        Velocity Select Instruction, VS": the default velocity is 38.1 cm/s
//        and the default acceleration 2 g (980 cm/s2); VS with a velocity
//        slows the acceleration to 0.5 g. Chapter 10, "The Output Buffer
//        Space Instruction, ESC . B" (p. 10-26): the free buffer space it
//        reports runs from 0 to 255 bytes.
// [7475] HP 7475A Operation and Interconnection Manual: "Scaling Points P1
//        and P2" gives the default P1 and P2 for A, A4, B and A3 paper.
// [7475M] Not a manual: an owner's measurements of a 7475A
//        (github.com/WesleyAC/plotter-tools, plotters/hp7475a/README.md):
//        the plotter ranges over 0-10365 by 0-7962 on A paper and 0-16640 by
//        0-10365 on B paper, and its buffer holds 1024 bytes. The A4 and A3
//        limits (11040 by 7721, 16158 by 11040) are each paper's P1-P2 frame
//        and are unconfirmed: no plotting-area table of the 7475A was among
//        the sources found here.
// [7550] The HP 7550A: eight pens and up to 6 g of acceleration (notes of a
//        7550A owner, jamie.stepanian.ca/docs/hp7550a).
// [HPJ]  Hewlett-Packard Journal, November 1981, on the 7580A drafting
//        plotter (the 7580B, 7585B and 7586B share its drive): eight pens in
//        stalls of their own. Its speed and acceleration figures could not
//        be read in the copies found; 60 cm/s and 4 g are estimates.
// [7440] Not a manual: "Resurrecting an HP 7440A plotter" (D. Balan, 2019,
//        a 7440A owner): eight pens, and sheets up to A4.
// [7585T] HP's connection test for the 7585B ends with SP0 (as quoted in
//        "Getting a HP7585B plotter to work", retrointerfacing.edwindertien.nl).
// [GL2]  PCL 5 Technical Reference Manual, HP-GL/2 part: SP0 selects no pen;
//        the printer has no pen stalls.
// Where no source names a figure, it is marked "estimated" with what it was
// estimated from. The pen-up speed of the pen plotters is taken equal to
// the fastest pen-down speed (the manuals found give VS, a pen-down speed,
// only); the lift and drop times (50 ms) and the pen change (2 s) are
// estimated from watching a carousel plotter; that SP0 puts the pen back is
// stated for the 7470A [7470], used by HP's own test of the 7585B [7585T],
// and taken from them for the other pen plotters.

constexpr double UNITS_PER_MM = 40;

// A paper for which only its size is known: the hard-clip limits estimated
// as the sheet less `margin` mm all round, P1 and P2 250 plotter units
// inside them.
constexpr PaperSize estimated(const char* name, double widthMm, double heightMm, double margin) {
    auto right = static_cast<std::int32_t>((widthMm - 2 * margin) * UNITS_PER_MM);
    auto top = static_cast<std::int32_t>((heightMm - 2 * margin) * UNITS_PER_MM);
    return {name, 0, 0, right, top, {250, 250}, {right - 250.0, top - 250.0}};
}

// [7470]
constexpr PaperSize SMALL_TWO_PEN[] = {
    {"A", 0, 0, 10300, 7650, {250, 279}, {10250, 7479}},
    {"A4", 0, 0, 10900, 7650, {250, 279}, {10250, 7479}},
};

// [7475] for P1 and P2, [7475M] for the limits of A and B.
constexpr PaperSize SMALL_CAROUSEL[] = {
    {"A", 0, 0, 10365, 7962, {250, 596}, {10250, 7796}},
    {"A4", 0, 0, 11040, 7721, {603, 521}, {10603, 7721}},
    {"B", 0, 0, 16640, 10365, {522, 259}, {15722, 10259}},
    {"A3", 0, 0, 16158, 11040, {170, 602}, {15370, 10602}},
};

// Drafting plotters, sheets up to E and A0: estimated, 15 mm margins.
constexpr PaperSize DRAFTING[] = {
    estimated("A", 279.4, 215.9, 15),  estimated("A4", 297, 210, 15),
    estimated("B", 431.8, 279.4, 15),  estimated("A3", 420, 297, 15),
    estimated("C", 558.8, 431.8, 15),  estimated("A2", 594, 420, 15),
    estimated("D", 863.6, 558.8, 15),  estimated("A1", 841, 594, 15),
    estimated("E", 1117.6, 863.6, 15), estimated("A0", 1189, 841, 15),
};

// The 7440A takes A and A4 [7440]: limits estimated, 10 mm margins.
constexpr PaperSize SMALL_DESK[] = {
    estimated("A", 279.4, 215.9, 10),
    estimated("A4", 297, 210, 10),
};

// The 7550A takes A to B: estimated, 10 mm margins.
constexpr PaperSize DESK[] = {
    estimated("A", 279.4, 215.9, 10),
    estimated("A4", 297, 210, 10),
    estimated("B", 431.8, 279.4, 10),
    estimated("A3", 420, 297, 10),
};

// Page printers: estimated, 5 mm margins.
constexpr PaperSize PAGE[] = {
    estimated("Letter", 279.4, 215.9, 5),
    estimated("A4", 297, 210, 5),
};

struct ModelRow {
    std::int16_t code;
    PlotterFigures figures;
};

constexpr std::size_t count(const auto& papers) {
    return std::size(papers);
}

const ModelRow MODELS[] = {
    // 7475A: six-pen carousel [7475], a 1024-byte buffer [7475M]; 38.1 cm/s
    // and 2 g are estimated as those of the 7470A [7470].
    {1, {"7475A", SMALL_CAROUSEL, count(SMALL_CAROUSEL), 38.1, 38.1, 2, 0.05, 2, 1024, 6, true}},
    // 7580B, 7585B, 7586B, 7595B, 7596B: [HPJ], SP0 [7585T]; the other
    // figures estimated.
    {2, {"7580B", DRAFTING, count(DRAFTING), 60, 60, 4, 0.05, 2, 1024, 8, true}},
    {3, {"7585B", DRAFTING, count(DRAFTING), 60, 60, 4, 0.05, 2, 1024, 8, true}},
    {4, {"7586B", DRAFTING, count(DRAFTING), 60, 60, 4, 0.05, 2, 1024, 8, true}},
    // 7550A: eight pens, 6 g [7550]; 80 cm/s and the buffer estimated.
    {5, {"7550A", DESK, count(DESK), 80, 80, 6, 0.05, 2, 1024, 8, true}},
    // 7470A: two pens, SP0 stores the pen, 38.1 cm/s and 2 g, and at most
    // 255 bytes of free buffer [7470].
    {6, {"7470A", SMALL_TWO_PEN, count(SMALL_TWO_PEN), 38.1, 38.1, 2, 0.05, 2, 255, 2, true}},
    // 7440A: eight pens, A and A4 [7440]; speed, acceleration and buffer
    // estimated.
    {7, {"7440A", SMALL_DESK, count(SMALL_DESK), 38.1, 38.1, 2, 0.05, 2, 1024, 8, true}},
    {8, {"7595B", DRAFTING, count(DRAFTING), 60, 60, 4, 0.05, 2, 1024, 8, true}},
    {9, {"7596B", DRAFTING, count(DRAFTING), 60, 60, 4, 0.05, 2, 1024, 8, true}},
    // HP-GL/2 printers [GL2]: no stalls, no pen to lift; the "speed" of a
    // printer's vectors is estimated so that its time stays small.
    {50, {"HPGL2", PAGE, count(PAGE), 1000, 1000, 10, 0, 0, 8192, 0, true}},
    {51, {"HPLJET3", PAGE, count(PAGE), 1000, 1000, 10, 0, 0, 8192, 0, true}},
};

// A plain small pen plotter, for the models the table does not know.
constexpr PlotterFigures UNKNOWN_MODEL = {"", nullptr, 0, 38.1, 38.1, 2, 0.05, 2, 1024, 0, false};

}  // namespace

const PlotterFigures& plotter_figures(std::int16_t modelCode) {
    for (const ModelRow& row : MODELS)
        if (row.code == modelCode)
            return row.figures;
    return UNKNOWN_MODEL;
}

bool has_plotter_figures(std::int16_t modelCode) {
    return &plotter_figures(modelCode) != &UNKNOWN_MODEL;
}

}  // namespace penspool
