// The ways a plot-origin directive is rejected, shared by the tests of the
// directive, which hands the rejection up with its code, and of the
// program, which ends the run with the code as its status and the code's
// message: the directive's parameter text, the plotter's answers to "OH;"
// and "OP;", the key the user presses (0: none), and what the plotter
// received before the directive gave up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transmit/plot_origin.h"

namespace penspool {

struct RejectedDirective {
    const char* name;
    std::string text;
    std::string hardClip;
    std::string scalePoints;
    std::uint16_t key;
    std::int16_t code;
    std::string message;  ///< what the program prints
    std::string sent;
};

inline std::vector<RejectedDirective> rejected_directives() {
    const std::string HARD_CLIP = "0,0,40000,25000\r";
    const std::string SCALE_POINTS = "400,300,39600,24700\r";
    return {
        {"declined", "1,1000,500,31000,20500", "0,0,25000,40000\r", SCALE_POINTS, 'n',
         ORIGIN_DECLINED, "", "OH;"},
        {"marker right before ;", "", HARD_CLIP, SCALE_POINTS, 0, ORIGIN_BAD_FORMAT,
         "\nInvalid plot file format\n\n\n", ""},
        {"mode 7", "7,0,0,1,1", HARD_CLIP, SCALE_POINTS, 0, ORIGIN_BAD_FORMAT,
         "\nInvalid plot file format\n\n\n", "OH;OP;"},
        {"hard clip", "3,0,0,1,1", "OK\r", SCALE_POINTS, 0, ORIGIN_BAD_HARD_CLIP,
         "\nInvalid hard clip limits returned from plotter\n\n\n", "OH;"},
        {"scale points", "3,0,0,1,1", HARD_CLIP, "1,2\r", 0, ORIGIN_BAD_SCALE,
         "\nInvalid scale points returned from plotter\n\n\n", "OH;OP;"},
    };
}

}  // namespace penspool
