// How this platform's file system tells two names of a folder apart, so that what a TV was served
// counts against the file it got.
#pragma once

#include <string>
#include <string_view>

namespace qms {

// One text for every spelling of a name that opens the same file: the name itself on Linux; on
// Windows, which opens poster.png for /POSTER.PNG, the name upper-cased without regard to any
// language (as the file system compares), in UTF-8.
[[nodiscard]] std::string fileNameKey(std::string_view name);

}  // namespace qms
