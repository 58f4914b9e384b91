// What the plotter sends back: answers to its output instructions and to the
// device-control queries, shaped by the reply faults, and the acknowledgement
// of the ACK/NAK block mode.
#pragma once

#include <string>

#include "hpgl_parser.h"
#include "options.h"

namespace penspool::vplotter {

/// The two bytes answered after each ">" outside a block: ACK and CR.
constexpr char ACKNOWLEDGEMENT[] = "\x06\r";
/// The answer of --garbage-reply: no numbers in it.
constexpr char GARBAGE_REPLY[] = "?garbage!";

/// The answer to `instruction`, ending with a carriage return, as the options
/// and their faults make it; empty when there is none to send.
std::string reply_text(Mnemonic instruction, const Options& options);

/// The answer to the device-control query ESC . `query` (B, L, E or O):
/// `value` in decimal and a carriage return, as the reply faults make it;
/// empty when there is none to send.
std::string query_reply_text(char query, std::int64_t value, const Options& options);

/// The acknowledgement after a ">", or empty under --no-reply.
std::string acknowledgement_text(const Options& options);

}  // namespace penspool::vplotter
