// The plotter's status as the JSON document its web page reads a few times
// a second: the snapshot of the printer's status and its queue.
//
//   {"sending": true,
//    "job": {"id": 3, "name": "drawing.plt", "summary": "extent ...",
//            "copy": 1, "copies": 1, "percent": 45, "bytes_sent": 1350,
//            "bytes_total": 3000, "time_left": "0:12", "message": ""},
//    "hold": "xoff", "hold_text": "the plotter holds the line off",
//    "lamps": {"DTR": "unknown", "DSR": "on", "CTS": "off", "CD": "on"},
//    "answers": ["The plotter still holds 812 bytes"],
//    "pen_change": {"awaited": false, "prompt": ""},
//    "paper_question": {"asked": false, "prompt": ""},
//    "queue": [{"id": 3, "name": "drawing.plt", "user": "ann",
//               "state": "processing", "message": "Sending: 45%", "held": false,
//               "can_continue": false, "continue_choice": false}]}
//
// "hold" is null while nothing holds the line, a figure -1 while it is not
// known, "time_left" "" then.
#pragma once

#include <string>
#include <vector>

#include "server/printer_status.h"

namespace penspool::server {

/// One job of the printer's queue.
struct QueuedJob {
    int id = 0;
    std::string name;
    std::string user;
    std::string state;  ///< the IPP job state's keyword
    std::string message;
    bool held = false;            ///< held: it can be released ("Restart")
    bool canContinue = false;     ///< held with a record to go on from ("Continue job")
    bool continueChoice = false;  ///< from what was surely drawn, or after what was sent
};

/// `text` as a JSON string, quotes included. Control characters and the
/// characters of HTML mark-up are escaped, so the text is safe inside a
/// script element too.
std::string json_quoted(const std::string& text);

/// The document of `status` and `queue`.
std::string status_json(const StatusSnapshot& status, const std::vector<QueuedJob>& queue);

}  // namespace penspool::server
