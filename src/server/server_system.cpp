#include "server/server_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/job_keeper.h"
#include "server/job_resume.h"
#include "server/plotter_device.h"
#include "server/plotter_driver.h"
#include "server/server_ending.h"
#include "server/web_page.h"

namespace penspool::server {
namespace {

constexpr const char* APPLICATION = "penspool-server";

const char* option(const char* name, int numOptions, cups_option_t* options) {
    return cupsGetOption(name, numOptions, options);
}

// Makes `path` and the directories above it; false when one cannot be made.
bool make_directories(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

pappl_loglevel_t log_level(const char* value) {
    if (value == nullptr)
        return PAPPL_LOGLEVEL_WARN;
    const struct {
        const char* name;
        pappl_loglevel_t level;
    } LEVELS[] = {{"fatal", PAPPL_LOGLEVEL_FATAL},
                  {"error", PAPPL_LOGLEVEL_ERROR},
                  {"warn", PAPPL_LOGLEVEL_WARN},
                  {"info", PAPPL_LOGLEVEL_INFO},
                  {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (const auto& entry : LEVELS)
        if (std::strcmp(value, entry.name) == 0)
            return entry.level;
    return PAPPL_LOGLEVEL_WARN;
}

bool parse_port(const char* value, int& port) {
    if (value == nullptr)
        return true;
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || number < 0 || number > 65535)
        return false;
    port = static_cast<int>(number);
    return true;
}

bool save_state(pappl_system_t* system, void* data) {
    return papplSystemSaveState(system, static_cast<const char*>(data));
}

// localhost, ::1 and the addresses 127.x.y.z.
bool is_loopback(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

// A printer shows "offline" while a job waits for its device; once it is
// idle again (the device came back, or it was resumed after a lost line),
// it does not.
void show_device_reasons(pappl_system_t* system) {
    struct Missing {
        std::vector<std::string> uris;
    } missing{take_missing_devices()};
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            const auto& uris = static_cast<Missing*>(data)->uris;
            const char* uri = papplPrinterGetDeviceURI(printer);
            for (const std::string& noted : uris)
                if (uri != nullptr && noted == uri)
                    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
            if (papplPrinterGetState(printer) == IPP_PSTATE_IDLE &&
                (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE) != 0)
                papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
        },
        &missing);
}

// Each second: a signal to end, the printers' device reasons, the job
// journal (and the waiting jobs once the server ends) and the jobs
// refused for their format. The framework's main loop would otherwise sleep
// up to half a minute between events and look at a shutdown request only
// when it wakes.
bool tick(pappl_system_t* system, void*) {
    end_on_signal(system);
    show_device_reasons(system);
    sync_journal(system);
    set_waiting_jobs_aside(system);
    explain_refused_formats(system);
    return true;
}

// The framework's own saved jobs would come back as they were, a job that
// was printing among them; the journal brings them back held instead.
void leave_out_saved_jobs(const std::string& stateFile, const std::string& spool) {
    std::ifstream in(stateFile, std::ios::binary);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> documents;
    std::string kept = without_unfinished_jobs(text.str(), documents);
    if (kept.size() == text.str().size())
        return;
    const std::string temporary = stateFile + ".new";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kept;
    out.close();
    if (!out || std::rename(temporary.c_str(), stateFile.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot rewrite %s\n", APPLICATION, stateFile.c_str());
        return;
    }
    for (const std::string& document : documents)
        if (document.compare(0, spool.size() + 1, spool + "/") == 0)
            unlink(document.c_str());
}

// Raw data that the framework did not recognise as a PDF, PostScript, an
// image or a raster is taken as it is, as a plot file.
const char* type_raw_data(const unsigned char*, size_t, void*) {
    return HPGL_FORMAT;
}

}  // namespace

Exposure exposure_for(const std::string& listen, const std::string& authService) {
    if (is_loopback(listen))
        return {authService, false};
    return {authService.empty() ? DEFAULT_AUTH_SERVICE : authService, true};
}

std::string default_state_directory(bool root, const char* xdgStateHome, const char* home) {
    if (root)
        return std::string("/var/lib/") + APPLICATION;
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/" + APPLICATION;
    return std::string(home != nullptr ? home : "") + "/.local/state/" + APPLICATION;
}

pappl_system_t* create_server_system(int numOptions, cups_option_t* options, void*) {
    take_ending_signals();
    int port = 0;
    if (!parse_port(option("server-port", numOptions, options), port)) {
        std::fprintf(stderr, "%s: the server-port option takes a port number\n", APPLICATION);
        return nullptr;
    }
    const char* given = option("state-directory", numOptions, options);
    const std::string directory =
        given != nullptr ? given
                         : default_state_directory(geteuid() == 0, std::getenv("XDG_STATE_HOME"),
                                                   std::getenv("HOME"));
    const std::string spool = directory + "/spool";
    const std::string journal = directory + "/journal";
    const std::string resumeRecords = directory + "/resume";
    if (!make_directories(spool) || !make_directories(journal) ||
        !make_directories(resumeRecords)) {
        std::fprintf(stderr, "%s: cannot make the state directory %s: %s\n", APPLICATION,
                     directory.c_str(), std::strerror(errno));
        return nullptr;
    }
    const char* listenOption = option("listen-hostname", numOptions, options);
    const std::string listen = listenOption != nullptr ? listenOption : "localhost";
    const char* authOption = option("auth-service", numOptions, options);
    const Exposure exposure = exposure_for(listen, authOption != nullptr ? authOption : "");
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE, APPLICATION, port,
        "_print,_universal", spool.c_str(), option("log-file", numOptions, options),
        log_level(option("log-level", numOptions, options)),
        exposure.authService.empty() ? nullptr : exposure.authService.c_str(), exposure.tlsOnly);
    if (system == nullptr) {
        std::fprintf(stderr, "%s: cannot create the system\n", APPLICATION);
        return nullptr;
    }
    // The framework's pages crash without a footer (PAPPL 1.3.1 looks up a
    // translation of a null text).
    papplSystemSetFooterHTML(system, "PENSPOOL " PENSPOOL_VERSION);
    if (const char* group = option("admin-group", numOptions, options))
        papplSystemSetAdminGroup(system, group);
    if (const char* name = option("server-hostname", numOptions, options))
        papplSystemSetHostName(system, name);
    if (option("private-server", numOptions, options) == nullptr)
        papplSystemAddListeners(system, listen == "*" ? nullptr : listen.c_str());

    int count = 0;
    pappl_pr_driver_t* drivers = driver_list(count);
    papplSystemSetPrinterDrivers(system, count, drivers, nullptr, add_plotter_page,
                                 plotter_driver_callback, nullptr);
    // The state file lives as long as the system: the save callback keeps it.
    static std::string stateFile;
    stateFile = directory + "/" + APPLICATION + ".state";
    leave_out_saved_jobs(stateFile, spool);
    papplSystemLoadState(system, stateFile.c_str());
    set_journal_directory(journal);
    set_job_resume_directory(resumeRecords);
    restore_journal(system);
    papplSystemSetSaveCallback(system, save_state, stateFile.data());
    papplSystemAddTimerCallback(system, 0, 1, tick, nullptr);
    papplSystemSetMIMECallback(system, type_raw_data, nullptr);
    return system;
}

}  // namespace penspool::server
