// Folders with descriptors of their own, on Windows.
#include "install/folder_security.hpp"
#include "install/handshake_folder.hpp"

namespace qms {

CreateSecuredFolder platformCreateSecuredFolder() { return createFolderWithDescriptor; }

}  // namespace qms
