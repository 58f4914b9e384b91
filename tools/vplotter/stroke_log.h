// The stroke file (--strokes): what the pen drew, one line each, in the
// order the pen finished it, so that a run stopped at any point leaves what
// it drew. Coordinates are plotter units with three decimals; BYTE numbers
// the bytes of plot data received from 1 over the plotter's run (the
// device-control instructions left out), so that it follows the file sent.
//
//   vplotter-strokes 1                  a run of the plotter begins
//   connection BYTE                     a sender's first byte
//   stroke PEN X1 Y1 X2 Y2 BYTE LINE    a straight pen-down stroke; LINE is
//                                       "solid" or LT's PATTERN,LENGTH
//   label PEN X Y WIDTH HEIGHT CODE BYTE DIRECTION
//                                       a character of a label: its cell
//                                       (lower left corner, size), code and
//                                       the label's direction in degrees
//   power-cut BYTE LOST                 the power went after BYTE bytes;
//                                       LOST marks were under way
//   end                                 the run ended and wrote everything
//
// Pen 0 is no pen: the plotter moved with the pen down and drew nothing.
#pragma once

#include <string>

#include "plotter_model.h"

namespace penspool::vplotter {

/// The first line of each run's part of the file.
std::string stroke_log_header();

/// The line of `entry`, ending in a line feed.
std::string stroke_log_line(const StrokeLogEntry& entry);

/// The last line of a run that ended by itself.
std::string stroke_log_end();

}  // namespace penspool::vplotter
