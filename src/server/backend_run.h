// One job sent by the CUPS backend, run as a child exactly as the print
// system runs it: the device URI in DEVICE_URI, the job's id, user, title,
// copies, an empty option list and the job's file as arguments. Its message
// lines on standard error ("STATE: +reason", "INFO: text", "ERROR: text")
// are handed to the caller as they come, and its exit status says how the
// job ended (cups/backend.h). A cancel sends the child SIGTERM, which stops
// the file as Ctrl-Break does (with the buffer query, ESC .K and PU); so
// does the death of the server.
//
// This keeps each plotter's job in a process of its own. Once the send
// session can be built from values in this process, the printer application
// runs the session in its job thread instead and this unit goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace penspool::server {

/// What the backend is run with.
struct BackendJob {
    std::string backend;    ///< the backend's path
    std::string deviceUri;  ///< "penspool:DEVICE?OPTIONS"
    int jobId = 0;
    std::string user;
    std::string title;
    int copies = 1;
    std::string file;  ///< the job's document
};

/// One message line of the backend, split at its first ": ".
struct BackendMessage {
    std::string kind;  ///< "STATE", "INFO", "ERROR", "DEBUG", ...; "" for a line of no kind
    std::string text;
};

/// Splits `line` (without its line feed) into its kind and text.
BackendMessage parse_backend_line(const std::string& line);

/// Runs `job` to its end: `onMessage` gets each line of standard error,
/// `canceled` is asked a few times a second and, once true, the child gets
/// SIGTERM. Returns the exit status (0 ok, 1 failed, 4 stop, 6 retry), or
/// -1 when the backend could not be started or ended by a signal other
/// than the cancel's.
int run_backend_job(const BackendJob& job,
                    const std::function<void(const BackendMessage&)>& onMessage,
                    const std::function<bool()>& canceled);

/// The backend beside `serverPath` (its directory's backend/penspool, as
/// in a build tree), else `installedPath` when that can be run; "" when
/// neither can.
std::string find_backend(const std::string& serverPath, const std::string& installedPath);

}  // namespace penspool::server
