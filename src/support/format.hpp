// Messages and log lines are formatted with {fmt} ("{}" placeholders, patterns checked when
// compiled); this is the one place that brings it in.
#pragma once

#include <fmt/format.h>
