// Reading the environment, which only the making of Places does (and tests): beside it, so that
// the variables the program depends on are read in one place.
#include <cstdlib>
#include <string>

#include "support/system.hpp"

namespace qms::sys {

std::string getEnv(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(v) : std::string();
}

void setEnv(std::string_view name, std::string_view value) {
    if (value.empty()) ::unsetenv(std::string(name).c_str());
    else ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

}  // namespace qms::sys
