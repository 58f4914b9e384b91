// Comparing two PlotSettings records field by field, so that a failure
// names the field that differs.
#pragma once

#include "core/settings.h"

namespace penspool {

/// Adds a failure for every field in which `actual` differs from `expected`.
void expect_same_settings(const PlotSettings& actual, const PlotSettings& expected);

}  // namespace penspool
