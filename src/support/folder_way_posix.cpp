// POSIX folders are made 0755 by their owner: no account needs an entry of its own.
#include "support/folder_way.hpp"

namespace qms {

std::string unprivilegedAccountSid() { return {}; }

}  // namespace qms
