// The jobs of every printer of the printer application, for the system's
// timer.
#pragma once

#include <pappl/pappl.h>

#include <functional>

namespace penspool::server {

/// Which of a printer's jobs.
enum class Jobs { ACTIVE, COMPLETED };

/// Calls `visit` with each such job of every printer of `system`, while the
/// framework holds the system's and the printer's read locks: `visit` takes
/// no write lock of either.
void for_each_job(pappl_system_t* system, Jobs which,
                  const std::function<void(pappl_job_t*)>& visit);

}  // namespace penspool::server
