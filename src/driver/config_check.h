// The configuration check behind --check-config: which plotter
// configuration file a run with these switches reads, every place it was
// looked for, what each line of it set or why it set nothing, and the
// settings lines the status screen will show. The file is read by the same
// reader as before every plot file, with an observer; nothing is sent and no
// port is opened.
//
// The report, one statement a line; texts from the file and the system are
// shown with control characters as "?":
//
//   Looked for the plotter configuration file in this order:
//     /home/me/work/plotter.plt (the current directory): not there
//     /etc/penspool/plotter.plt (DW_PLTR entry "/etc/penspool", a directory): found
//   Reading /etc/penspool/plotter.plt:
//   line 1 (comment only): ; drawing office plotter
//   line 3: COMMUNICATION = (Baud=19200, Port=2, P=1)
//       BAUD=19200 -> baudRate 19200 (code 8)
//       PORT=2 is not used: the command line chose the port; port 0 (COM1)
//       P: could be PORT or PARITY; the rest of the line is not read: P=1)
//   The status screen will show:
//     Plotter configuration file : [/etc/penspool/plotter.plt]
//     Port=COM1:, Baud=19200, Parity=NONE, Databits=8, Stopbits=1
//     Handshake=Direct Control (CTS/RTS)
//   Not applied as written: line 3.
//
// A comment or blank line is marked so. Under any other line (or piece of
// 99 characters, "line 3, from character 100") stands what the reader decided: a key named in full
// with its value as read, "->" and the fields it set as the settings record names them; or why
// nothing was set. Statements that set nothing, or set something other than
// written, make the line one not applied; a comment, a blank line, a value
// that names what the setting already is and a key without use here do not.
#pragma once

#include <string>

#include "core/settings.h"

namespace penspool {

constexpr int CHECK_ALL_APPLIED = 0;
constexpr int CHECK_NOT_APPLIED = 1;

/// Reads the configuration as the next plot file would (from the defaults
/// record) and puts the report into `report`. CHECK_ALL_APPLIED when every
/// line applied as written, or when there is no file; CHECK_NOT_APPLIED when
/// some line did not, or the file found cannot be read.
int check_plotter_config(std::string& report);
/// check_plotter_config, with the settings the file gave put in `settings`.
int check_plotter_config(std::string& report, PlotSettings& settings);

}  // namespace penspool
