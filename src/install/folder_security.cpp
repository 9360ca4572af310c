// The videos folder's security descriptor, written once for every build so a test can read it.
#include "install/folder_security.hpp"

#include "support/format.hpp"

namespace qms {

namespace {
// On the folder itself: list it, add a file, read its attributes and permissions, wait on it.
// No DELETE (renaming or removing it), no WRITE_DAC, no WRITE_OWNER, no FILE_DELETE_CHILD.
constexpr unsigned kStaffOnFolder = 0x0001 /* list */ | 0x0002 /* add a file */ | 0x0008 /* read extended attributes */ |
                                    0x0020 /* traverse */ | 0x0080 /* read attributes */ | 0x20000 /* read permissions */ |
                                    0x100000 /* synchronize */;
// On the files inside (inherited by them only): read, write, replace and delete ("Modify").
constexpr unsigned kStaffOnFiles = 0x1301bf;
}  // namespace

std::string videosFolderDescriptor(std::string_view userSid) {
    return fmt::format("O:{0}D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;{0})(A;;{1:#x};;;IU)(A;OICIIO;{2:#x};;;IU)",
                       userSid, kStaffOnFolder, kStaffOnFiles);
}

}  // namespace qms
