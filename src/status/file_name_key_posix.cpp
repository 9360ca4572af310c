// Linux file systems tell names apart byte by byte.
#include "status/file_name_key.hpp"

namespace qms {

std::string fileNameKey(std::string_view name) { return std::string(name); }

}  // namespace qms
