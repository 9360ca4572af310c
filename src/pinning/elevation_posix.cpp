// No administrator prompt on this build: the setup step runs only where it was started.
#include "pinning/elevation.hpp"

namespace qms {

ElevatedStart platformElevatedStart() {
    return [](std::string_view, std::string_view) -> Status {
        return std::unexpected(Error("elevation is not supported on this build"));
    };
}

}  // namespace qms
