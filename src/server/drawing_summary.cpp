#include "server/drawing_summary.h"

#include "core/settings.h"
#include "cups/device_uri.h"
#include "driver/describe.h"

namespace penspool::server {

std::string drawing_summary(const std::string& file, const std::string& deviceUri) {
    PlotSettings defaults;
    fill_builtin_defaults(defaults);
    PlotSettings settings = defaults;
    DeviceUri parsed;
    UriError error;
    // A URI that cannot be used fails the job on its own; the drawing is
    // then told for the built-in plotter.
    if (parse_device_uri(deviceUri.c_str(), parsed, error))
        apply_device_uri(parsed, defaults, settings, error);
    return describe_line(describe_file(file.c_str(), settings));
}

}  // namespace penspool::server
