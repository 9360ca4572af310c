// The decisions over made-up facts: what Windows shows of a file, and what an open's failure means.
#include "support/file_refusal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qms {
namespace {

// Reparse tags as Windows defines them (winnt.h): the name surrogates first.
constexpr std::uint32_t kSymlink = 0xA000000C, kMountPoint = 0xA0000003, kLxSymlink = 0xA000001D, kDedup = 0x80000013,
                        kWof = 0x80000017, kCloud = 0x9000001A, kHsm = 0xC0000004, kAppExecLink = 0x8000001B;
constexpr std::uint32_t kNormal = 0x80, kArchive = 0x20, kOffline = 0x1000, kRecallOnOpen = 0x40000;

TEST(FileRefusal, WhatWindowsShowsOfAFile) {
    struct Case {
        const char* name;
        WindowsFileFacts facts;
        bool surrogate, listedPlain;
    } cases[] = {
        {"a plain file", {kNormal, 0}, false, true},
        {"an archived file", {kArchive, 0}, false, true},
        {"a symbolic link", {kArchive | kWindowsReparsePoint, kSymlink}, true, false},
        {"a junction or mount point", {kWindowsDirectory | kWindowsReparsePoint, kMountPoint}, true, false},
        {"a WSL symbolic link", {kWindowsReparsePoint, kLxSymlink}, true, false},
        {"a reparse point of no known kind (no tag given)", {kWindowsReparsePoint, 0}, true, false},
        {"a deduplicated file", {kArchive | kWindowsReparsePoint, kDedup}, false, true},
        {"a compressed (WOF) file", {kWindowsReparsePoint, kWof}, false, true},
        {"a cloud placeholder", {kArchive | kWindowsReparsePoint | kOffline | kRecallOnOpen, kCloud}, false, true},
        {"an HSM file", {kWindowsReparsePoint, kHsm}, false, true},
        {"an app execution alias", {kWindowsReparsePoint, kAppExecLink}, false, true},
        {"a folder", {kWindowsDirectory, 0}, false, false},
        {"a device", {kWindowsDevice, 0}, false, false},
        {"a tag without the reparse attribute is no reparse point", {kNormal, kSymlink}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNameSurrogate(c.facts), c.surrogate);
        EXPECT_EQ(windowsListsAsPlain(c.facts), c.listedPlain);
    }
}

TEST(FileRefusal, WhatAnOpenOnWindowsRefuses) {
    const WindowsFileFacts plain{kArchive, 0}, link{kWindowsReparsePoint, kSymlink}, dedup{kWindowsReparsePoint, kDedup},
        unknownReparse{kWindowsReparsePoint, 0};
    struct Case {
        const char* name;
        WindowsFileFacts handle;
        std::optional<WindowsFileFacts> byName;
        std::uint32_t links;
        FileRefusal refusal;
    } cases[] = {
        {"one name", plain, plain, 1, FileRefusal::none},
        {"no view by name", plain, std::nullopt, 1, FileRefusal::none},
        {"two names", plain, plain, 2, FileRefusal::hardLink},
        {"many names", plain, plain, 1023, FileRefusal::hardLink},
        {"a link by its handle", link, link, 1, FileRefusal::link},
        {"a link by name only (Wine)", plain, unknownReparse, 1, FileRefusal::link},
        {"a link with two names is a link first", link, link, 2, FileRefusal::link},
        {"a deduplicated file is read", dedup, dedup, 1, FileRefusal::none},
        {"a deduplicated file with two names", dedup, dedup, 2, FileRefusal::hardLink},
        {"a folder", {kWindowsDirectory, 0}, std::nullopt, 1, FileRefusal::notPlain},
        {"a device", {kWindowsDevice, 0}, std::nullopt, 1, FileRefusal::notPlain},
        {"no count given (0) is no second name", plain, plain, 0, FileRefusal::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judgeWindowsOpen(c.handle, c.byName, c.links), c.refusal);
        // The error each refusal fails the open with reads back as the same refusal where staff
        // are told of it.
        const FileRefusal told = c.refusal == FileRefusal::hardLink ? FileRefusal::hardLink : FileRefusal::none;
        EXPECT_EQ(refusalOfOpen(refusalCode(c.refusal)), told);
    }
}

TEST(FileRefusal, WhatAnOpensFailureMeansForStaff) {
    struct Case {
        const char* name;
        std::error_code failure;
        FileRefusal refusal;
    } cases[] = {
        {"opened", {}, FileRefusal::none},
        {"a hard link", std::make_error_code(std::errc::too_many_links), FileRefusal::hardLink},
        {"may not be read", std::make_error_code(std::errc::permission_denied), FileRefusal::unreadable},
        {"a link", std::make_error_code(std::errc::too_many_symbolic_link_levels), FileRefusal::none},
        {"gone meanwhile", std::make_error_code(std::errc::no_such_file_or_directory), FileRefusal::none},
        {"busy", std::make_error_code(std::errc::device_or_resource_busy), FileRefusal::none},
        // A system's own number that happens to match a portable one means something else.
        {"system error 13", std::error_code(13, std::system_category()), FileRefusal::none},
        {"system error 31", std::error_code(31, std::system_category()), FileRefusal::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOfOpen(c.failure), c.refusal);
    }
    EXPECT_EQ(refusalOfOpen(refusalCode(FileRefusal::unreadable)), FileRefusal::unreadable);
    EXPECT_FALSE(refusalCode(FileRefusal::none));
}

}  // namespace
}  // namespace qms
