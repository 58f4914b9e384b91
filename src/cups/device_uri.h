// The device URI of the CUPS backend: which line the plotter is on, and its
// settings, in the form CUPS keeps for a queue (`lpadmin -v URI`):
//
//   penspool:DEVICE[?OPTION=VALUE[&OPTION=VALUE...]]
//
// DEVICE is a path or a network address. Options are separated by "&" or by
// "+" (as Debian's serial backend writes its URIs), their names are matched
// in any case, and each may be given once. Any character may be written
// percent-encoded, and "?", "&", "+", "%" and blanks inside a device, a path
// or a value must be:
//
//   penspool:/dev/ttyUSB0                             --> /dev/ttyUSB0, the defaults
//   penspool:/dev/ttyUSB0?baud=9600&handshake=xonxoff --> 9600 bits/s, XON/XOFF
//   penspool:/dev/ttyS0?baud=9600+parity=even         --> 9600 bits/s, even parity
//   penspool:/dev/ttyS0?config=/etc/penspool/hp%207475a.plt
//                                                     --> the settings of that file
//   penspool:rfc2217%3A%2F%2Fplotters%3A4001          --> rfc2217://plotters:4001
//   penspool:rfc2217://plotters:4001                  --> the same
//   penspool:/dev/ttyS0?baud=9600+bits=7+flow=soft    --> 9600 bits/s, 7 data bits, XON/XOFF
//   penspool:/dev/ttyS0?speed=9600                    --> error: unknown option
//
// The options:
//
//   config     absolute path of a plotter configuration file, read first
//   baud       300, 1200, 2400, 4800, 9600, 19200, 38400 or 57600
//   parity     none, odd or even
//   databits   7 or 8 (also written bits=, as CUPS's serial backend does)
//   stopbits   1 or 2 (also stop=)
//   handshake  ctsrts, xonxoff, acknak or bufferquery, or its number 0 to 3
//   flow       the serial backend's handshake: soft (xonxoff), hard (ctsrts)
//              or none (xonxoff, which holds only on the plotter's XOFF and
//              uses no modem line); one of flow and handshake may be given
//   delay      0 to 32767 pacing rounds before each byte
//   model      a model of the configuration file (7475A, 7586B, DMP52, HPGL2...)
//   eom        0 to 255, the byte that closes an ACK/NAK block
//   syncval    0 to 255, the byte that opens an ACK/NAK block
//
// Names of parities, handshakes, flow controls and models may be abbreviated
// as in the configuration file, to any beginning that no other name of the
// same option shares (parity=e, handshake=xon, flow=s). The settings start
// from the defaults; the configuration file then applies by its own rules,
// and after it each field of the URI, by the rule of the file's key of that
// name. A field of the URI wins over the file: what it stands for starts
// again from the defaults before its value is applied, so handshake=ctsrts
// after a file's HANDSHAKE=1 turns modem control back on, databits=8 undoes
// DATABITS=7, and model=POSTSCRIPT after MODEL=7475A drops the directive
// handling of the 7475A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/fixed_text.h"

namespace penspool {

struct PlotSettings;

/// The URI scheme of the backend, which is also its file name.
constexpr const char* DEVICE_URI_SCHEME = "penspool";
/// Bytes of the area that holds the reason a URI is refused.
constexpr std::size_t URI_ERROR_AREA = 400;
/// Fields one URI can set: each option once.
constexpr std::size_t URI_FIELD_LIMIT = 9;

using UriError = FixedText<URI_ERROR_AREA>;

/// One field the URI sets: which option, and its value as read (the number,
/// or a code of the option's keyword table).
struct UriField {
    std::int16_t option = 0;
    std::int32_t value = 0;
};

/// A device URI taken apart.
struct DeviceUri {
    FixedText<PATH_AREA> device;      ///< the path or network address, decoded
    FixedText<PATH_AREA> configPath;  ///< the config= file, "" when none
    UriField fields[URI_FIELD_LIMIT];
    std::int16_t fieldCount = 0;
};

/// Takes `uri` apart and checks every option; false with the reason in
/// `error`, a sentence for an ERROR: line.
bool parse_device_uri(const char* uri, DeviceUri& result, UriError& error);
/// True when the device is a network address (scheme://...), not a path.
bool is_network_device(const DeviceUri& uri);
/// Sets `settings` to `defaults`, then applies the configuration file and
/// the fields; false with the reason in `error` when the file cannot be
/// read.
bool apply_device_uri(const DeviceUri& uri, const PlotSettings& defaults, PlotSettings& settings,
                      UriError& error);

}  // namespace penspool
