// A plain HTTP client for the tests of the printer application's pages: one
// request on a connection of its own to 127.0.0.1, as a browser or a script
// without a login sends it.
#pragma once

#include <cstdint>
#include <string>

namespace penspool::e2e {

/// Sends `request` (its whole text) to 127.0.0.1:`port` and reads the answer
/// until it holds `until` (the server may keep the connection open after
/// it), the server closes, or CHILD_DEADLINE passes; "" when it cannot connect.
std::string http_exchange(std::uint16_t port, const std::string& request, const std::string& until);

/// Posts the form `body` to `path` on 127.0.0.1:`port`: the status line of the
/// answer, "" when there is none.
std::string post_form(std::uint16_t port, const std::string& path, const std::string& body);

}  // namespace penspool::e2e
