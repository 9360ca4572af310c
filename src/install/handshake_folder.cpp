// The handshake folder's descriptor, and making the folder with it.
#include "install/handshake_folder.hpp"

#include "pinning/net_setup.hpp"
#include "support/files.hpp"
#include "support/folder_route.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"

namespace qms {

namespace {
// On the folder itself, for every signed-in account and for its owner: list it, add a file, read
// its attributes and permissions, wait on it. No FILE_ADD_SUBDIRECTORY, no FILE_DELETE_CHILD, no
// DELETE, no WRITE_DAC, no WRITE_OWNER.
constexpr unsigned kSignedInOnFolder = 0x0001 /* list */ | 0x0002 /* add a file */ | 0x0008 /* read extended attributes */ |
                                       0x0020 /* traverse */ | 0x0080 /* read attributes */ | 0x20000 /* read permissions */ |
                                       0x100000 /* synchronize */;
}  // namespace

std::string handshakeFolderDescriptor() {
    return fmt::format("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;{0:#x};;;IU)(A;OIIO;FA;;;CO)(A;;{0:#x};;;OW)", kSignedInOnFolder);
}

Status makeHandshakeFolder(const Places& places, std::string_view folder, const CreateSecuredFolder& createSecured) {
    if (sys::isLink(folder) || checkFolder(folder)) return {};
    if (!createSecured || sameFolderPath(folder, places.userStateDir)) return sys::makeDirs(folder);
    if (auto parent = sys::makeDirs(parentFolder(folder)); !parent) return parent;
    auto made = createSecured(folder, handshakeFolderDescriptor());
    // Made meanwhile by the other side of the handshake: there it is, as it was made.
    if (!made && checkFolder(folder)) return {};
    return made;
}

std::function<Result<HeldFolder>(std::string_view folder, const LogFn& note)> handshakeFolderHolder(const Places& places) {
    return [places, create = platformCreateSecuredFolder()](std::string_view folder, const LogFn& note) {
        return holdHandshakeFolderMadeBy(folder, note, [&](std::string_view at) { return makeHandshakeFolder(places, at, create); });
    };
}

}  // namespace qms
