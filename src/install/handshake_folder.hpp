// The handshake folder in %PUBLIC%, where the installer leaves its request and the elevated setup
// step its result: made with permissions of its own, so that no account but the administrators
// and the system can delete or replace a file another account put there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/held_folder.hpp"
#include "support/logger.hpp"
#include "support/settings.hpp"

namespace qms {

// The handshake folder's own security descriptor, in Windows' SDDL. C:\Users\Public lets every
// signed-in account modify what it holds, deleting included, so a folder made there inherits that;
// this one inherits nothing (a protected list) and names no owner (the account that makes it owns
// it):
//   - the administrators and the system may do everything, in the folder and to every file in it;
//   - every signed-in account (INTERACTIVE) may list the folder and add files to it, and nothing
//     more: no subfolders, no deleting a file it did not make (no FILE_DELETE_CHILD), no renaming
//     or removing the folder, no changing its permissions;
//   - whoever makes a file has full control of that file alone (CREATOR OWNER, inherited by files
//     only), so the installer replaces and removes its own request;
//   - the folder's owner has only what every signed-in account has (OWNER RIGHTS), not the right
//     to rewrite the permissions that an owner otherwise always keeps.
[[nodiscard]] std::string handshakeFolderDescriptor();

// Creates a folder (its parent exists) with a security descriptor given in SDDL.
using CreateSecuredFolder = std::function<Status(std::string_view path, std::string_view sddl)>;

// Makes `folder`, the handshake folder of `places`, when nothing stands at its name: its parents as
// plain folders, then itself through `createSecured` with handshakeFolderDescriptor. Without
// `createSecured` (no descriptors on this build), or when the handshake folder is the state folder
// (%PUBLIC% unset), a plain folder. A folder already there keeps the permissions it has, and a link
// there is left for the setup step to refuse.
[[nodiscard]] Status makeHandshakeFolder(const Places& places, std::string_view folder,
                                         const CreateSecuredFolder& createSecured);

// This platform's way to create a folder with a descriptor: createFolderWithDescriptor on Windows,
// none elsewhere.
[[nodiscard]] CreateSecuredFolder platformCreateSecuredFolder();

// How the elevated setup step holds the handshake folder (holdHandshakeFolderMadeBy), made as
// makeHandshakeFolder makes it with this platform's descriptors.
[[nodiscard]] std::function<Result<HeldFolder>(std::string_view folder, const LogFn& note)> handshakeFolderHolder(
    const Places& places);

}  // namespace qms
