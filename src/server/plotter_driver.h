// The drivers of the printer application: one for each plotter family that
// needs settings of its own, and "raw" for a plotter whose device URI (or
// configuration file) says everything. A driver takes HP-GL
// (application/vnd.hp-HPGL) and raw jobs (application/octet-stream) and
// sends them through the plotter's send path as they are; it has no raster
// path, so a PDF or a raster job cannot print.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "core/settings.h"

namespace penspool::server {

/// The MIME type of HP-GL and HP-GL/2 plot files.
constexpr const char* HPGL_FORMAT = "application/vnd.hp-HPGL";
/// The MIME type of raw jobs.
constexpr const char* RAW_FORMAT = "application/octet-stream";

/// Whether a plotter takes documents of `format`: HP-GL and raw data.
bool takes_format(const char* format);
/// Each job that the framework ended for a format no plotter takes (a PDF,
/// an image), which it takes before it looks at the format, gets the reason
/// document-format-error and a message that says so; from the system's
/// timer.
void explain_refused_formats(pappl_system_t* system);

/// One driver: its name, what the web page shows, and the model the device
/// URI gets when it names none ("" for the URI's own settings).
struct PlotterDriver {
    const char* name;
    const char* description;
    const char* model;
};

/// The drivers, for the framework's driver list (pappl_pr_driver_t).
pappl_pr_driver_t* driver_list(int& count);
/// The driver called `name`; nullptr when there is none.
const PlotterDriver* find_driver(const std::string& name);

/// `uri` with `model=MODEL` added when the driver names a model and the URI
/// sets none.
std::string uri_for_driver(const std::string& uri, const PlotterDriver& driver);

/// The framework's driver callback: refuses a device that is not a plotter
/// URI, and fills in the driver's data and its print callback.
bool plotter_driver_callback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                             const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attributes,
                             void* context);

/// Why the job's open plot file `fd`, sent `copies` times with `settings`
/// (pen stalls in them), cannot be sent: a pen that no stall holds when it
/// is selected in a way no rewrite reaches (the ":" flag of PE), on any
/// copy, as the stalls stand after the copies before; "" when it can be
/// (pen changes are asked as the send reaches them). Leaves `fd` rewound.
std::string pens_refusal(int fd, const PlotSettings& settings, int copies);

/// How a job's send ended.
enum class JobEnd {
    DONE,          ///< sent whole
    CANCELED,      ///< canceled
    FAILED,        ///< cannot be sent (the plotter's error among the reasons): the job fails
    URI_UNUSABLE,  ///< the device URI or its configuration cannot be used: the printer stops
    DEVICE_AWAY,   ///< the device could not be set up and nothing was sent: the job waits
    LINE_LOST,     ///< the line went once the send had begun: the job comes back held
};
/// The end of a job from its send's status (a backend's exit status,
/// cups/backend.h), `status`, whether the job was
/// `canceled`, and whether its send had begun.
JobEnd job_end(int status, bool canceled, bool sendBegan);

}  // namespace penspool::server
