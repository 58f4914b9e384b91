// Serves each plotter's page (plotter_page.h) at /PRINTER/plotter and its
// status document (status_json.h) at /PRINTER/plotter/status, beside the
// framework's pages of the printer, with a link to it from them.
//
// Anybody who reaches the server can look at the page; its buttons post a
// form that must carry the page's session key and pass the framework's
// authorisation (the web password, or the PAM service's login).
#pragma once

#include <pappl/pappl.h>

namespace penspool::server {

/// The framework's printer-creation callback: adds the page of `printer`.
void add_plotter_page(pappl_printer_t* printer, void* data);

}  // namespace penspool::server
