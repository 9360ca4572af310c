// The way to a folder that the system account or an elevated step writes into, walked level by
// level from its volume's root: each level is opened as itself below the one before, so a link or
// junction at any level is refused, never followed; a missing level is made relative to the held
// level above it, never by its path; and the levels that are the program's own are judged
// (whyNotOwnFolder) before anything is written there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/held_folder.hpp"

namespace qms {

struct FolderWay {
    std::string path;              // the folder; made absolute against the working folder
    std::size_t judgedLevels = 0;  // how many of its last levels must be this program's own (0: links only)
    std::string windowsSecurity;   // what a missing judged level is made with (SDDL); "" inherits
    std::string fix;               // what staff can do about a refusal, added after its reason
};

struct HeldWay {
    std::optional<HeldFolder> folder;  // the folder, held; none when refused or failed
    bool refused = false;              // a level is a link, or another account's, or others may change it
    std::string problem;               // why there is no folder, in staff's words
};

// Walks `way`. A refusal reads "<level> is a link (a junction or symbolic link), which may lead
// anywhere; <fix>" (or another reason of whyNotOwnFolder); a failure is the error of the level
// that could not be opened, made or read ("hold <level>: not a directory"). Levels above the
// judged ones that are missing are made with what they inherit.
[[nodiscard]] HeldWay holdWay(const FolderWay& way);

// For an elevated step writing into a folder the command line named: the folder held along its
// way with every missing level made and no link followed, nothing judged. Errors: the problem of
// holdWay ("... is a link (a junction or symbolic link), which may lead anywhere").
[[nodiscard]] Result<HeldFolder> holdFolderAlong(std::string_view path);

// The account this process runs as ("S-1-5-21-..."), when it is a standard account: neither the
// system nor an (elevated) administrator. Empty otherwise, and on POSIX builds.
[[nodiscard]] std::string unprivilegedAccountSid();

}  // namespace qms
