// Messages and log lines are formatted with {fmt} ("{}" placeholders, patterns checked when
// compiled); this is the one place that brings it in. On paths taken once a request, FMT_COMPILE
// turns a pattern into code when compiled rather than reading it each time.
#pragma once

#include <fmt/compile.h>
#include <fmt/format.h>
