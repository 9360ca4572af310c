// Elsewhere than Windows there are no security descriptors: the handshake folder is a plain one.
#include "install/handshake_folder.hpp"

namespace qms {

CreateSecuredFolder platformCreateSecuredFolder() { return {}; }

}  // namespace qms
