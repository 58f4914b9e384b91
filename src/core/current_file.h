// The plot file being sent: the name shown (the queued name, then the path
// that was opened), its handle, its size and how much of the pass has gone
// out. Each send session holds its own: the front end opens it, the send
// loop reads it and counts what it sent, and the status display shows it.
#pragma once

#include <cstdint>

#include "support/files.h"
#include "support/fixed_text.h"

namespace penspool {

struct PlotFileState {
    FixedText<PATH_AREA> currentPlotName;  ///< queued name, then the opened path
    int plotHandle = -1;
    std::int32_t fileSize = 0;
    std::int32_t bytesSent = 0;
    FileIdentity opened;         ///< the file as it was opened; not known for a stream
    std::int64_t bytesRead = 0;  ///< read in this pass, from the file's start
    bool readToEnd = false;      ///< this pass's reading met the end of the file
    FileChange change;           ///< how the file changed while it was sent, once it did
};

}  // namespace penspool
