// The configuration check behind --check-config: which plotter
// configuration file a run with these switches reads, every place it was
// looked for, what each line of it set or why it set nothing, and the
// settings lines the status screen will show. The file is read by the same
// reader as before every plot file, with an observer; nothing is sent and no
// port is opened.
//
// The report, one statement a line (texts from the file and the system are
// shown with control characters as "?"):
//
//   Looked for the plotter configuration file in this order:
//     /home/me/work/plotter.plt (the current directory): not there
//     /etc/penspool/plotter.plt (DW_PLTR entry "/etc/penspool", a directory): found
//   Reading /etc/penspool/plotter.plt:
//   line 1: ; drawing office plotter
//       comment only: nothing to apply
//   line 3: COMMUNICATION = (Baud=19200, Parity=Even, Speed=2)
//       BAUD=19200 -> baudRate 19200 (code 8)
//       PARITY=EVEN -> parity 2 (EVEN)
//       SPEED: not a communication key (nearest: SYNCVAL or STOPBITS); the rest
//       of the line is not read: SPEED=2)           [all on one line]
//   The status screen will show:
//     Plotter configuration file : [/etc/penspool/plotter.plt]
//     Port=COM2:, Baud=19200, Parity=EVEN, Databits=8, Stopbits=1
//     Handshake=Direct Control (CTS/RTS)
//   Not applied as written: line 3.
//
// A key is named in full however it was written, with its value as read; a
// field is named as the settings record names it. A part of a line longer
// than 99 characters is reported as "line 3, from character 100".
#pragma once

#include <string>

namespace penspool {

constexpr int CHECK_ALL_APPLIED = 0;
constexpr int CHECK_NOT_APPLIED = 1;

/// Reads the configuration as the next plot file would (from the defaults
/// record) and puts the report into `report`. CHECK_ALL_APPLIED when every
/// line applied as written, or when there is no file; CHECK_NOT_APPLIED when
/// some line did not, or the file found cannot be read.
int check_plotter_config(std::string& report);

}  // namespace penspool
