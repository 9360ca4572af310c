// The address watcher is not part of this build yet.
#include "pinning/watcher_start.hpp"

namespace qms {
void startAddressWatcher(const std::string&, LogFn) {}
}  // namespace qms
