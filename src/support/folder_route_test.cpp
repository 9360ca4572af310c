// The judgement of a walk along the served folder's way, its words, and the route's shape from a
// real path, on steps and paths built in memory (the Windows rules too, on every build).
#include "support/folder_route.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

constexpr FileIdentity kRoot{1, 2}, kUsers{1, 50}, kPublic{1, 77}, kElsewhere{1, 99}, kOtherDrive{7, 50};

FolderRoute publicRoute() { return {"\\\\?\\C:\\", {"Users", "Public"}, {kRoot, kUsers, kPublic}, "Quorvela Videos"}; }

StepSeen folder(FileIdentity id) { return {StepKind::folder, id, {}}; }

TEST(FolderRoute, JudgeTakesTheFirstStepThatIsNotAsRecorded) {
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    struct Case {
        const char* what;
        std::vector<StepSeen> seen;
        RouteVerdict verdict;
        std::size_t step;
        std::error_code cause;
    };
    const Case cases[] = {
        {"every step as recorded", {folder(kRoot), folder(kUsers), folder(kPublic)}, RouteVerdict::intact, 0, {}},
        {"the parent is now a link", {folder(kRoot), folder(kUsers), {StepKind::link, {}, {}}}, RouteVerdict::link, 2, {}},
        {"a grandparent is now a junction", {folder(kRoot), {StepKind::link, {}, {}}}, RouteVerdict::link, 1, {}},
        {"the parent is another folder of the same name", {folder(kRoot), folder(kUsers), folder(kElsewhere)},
         RouteVerdict::otherFolder, 2, {}},
        {"same file number on another volume", {folder(kRoot), folder(kOtherDrive), folder(kPublic)},
         RouteVerdict::otherFolder, 1, {}},
        {"the first difference decides", {folder(kRoot), folder(kElsewhere), {StepKind::link, {}, {}}},
         RouteVerdict::otherFolder, 1, {}},
        {"the parent was moved away", {folder(kRoot), folder(kUsers), {StepKind::missing, {}, {}}}, RouteVerdict::gone, 2, {}},
        {"a file where a folder was", {folder(kRoot), {StepKind::other, {}, {}}}, RouteVerdict::gone, 1, {}},
        {"a step that cannot be opened", {folder(kRoot), {StepKind::failed, {}, denied}}, RouteVerdict::failed, 1, denied},
        {"the root itself is gone", {{StepKind::missing, {}, {}}}, RouteVerdict::gone, 0, {}},
        {"a walk that stopped short without saying why", {folder(kRoot), folder(kUsers)}, RouteVerdict::failed, 2,
         std::make_error_code(std::errc::io_error)},
        {"no steps at all", {}, RouteVerdict::failed, 0, std::make_error_code(std::errc::io_error)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RouteCheck check = judgeRoute(publicRoute(), c.seen);
        EXPECT_EQ(check.verdict, c.verdict);
        if (c.verdict != RouteVerdict::intact) {
            EXPECT_EQ(check.step, c.step);
            EXPECT_EQ(check.cause, c.cause);
        }
    }
}

TEST(FolderRoute, ARouteWithoutRecordedFoldersTrustsNoStep) {
    FolderRoute unrecorded = publicRoute();
    unrecorded.folders.clear();
    const StepSeen seen[] = {folder(kRoot), folder(kUsers), folder(kPublic)};
    const RouteCheck check = judgeRoute(unrecorded, seen);
    EXPECT_EQ(check.verdict, RouteVerdict::otherFolder);
    EXPECT_EQ(check.step, 0u);
}

TEST(FolderRoute, ProblemSaysWhichFolderOnTheWayChangedAndHow) {
    const FolderRoute route{"/", {"srv", "clinic"}, {kRoot, kUsers, kPublic}, "videos"};
    const std::string served = "/srv/clinic/videos";
    struct Case {
        RouteCheck check;
        const char* words;
    };
    const Case cases[] = {
        {{RouteVerdict::link, 2, {}},
         "the way to \"/srv/clinic/videos\" now goes through a link or junction at \"/srv/clinic\", put there after the "
         "server started; nothing is served from it until that folder is back where it was"},
        {{RouteVerdict::otherFolder, 1, {}},
         "the way to \"/srv/clinic/videos\" now goes through another folder at \"/srv\" than when the server started; "
         "nothing is served from it until the original folder is back there (or the server is restarted)"},
        {{RouteVerdict::gone, 2, {}},
         "\"/srv/clinic/videos\" cannot be reached: \"/srv/clinic\" on the way to it was moved or removed; nothing is "
         "served from it until that folder is back where it was"},
        {{RouteVerdict::failed, 1, std::make_error_code(std::errc::permission_denied)},
         "\"/srv/clinic/videos\" cannot be reached: \"/srv\" on the way to it cannot be opened (permission denied); "
         "nothing is served from it until it can"},
        {{RouteVerdict::intact, 0, {}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(routeProblem(route, c.check, served, PathStyle::posix), c.words);
    }
    // Windows paths are quoted with their backslashes escaped, as every path in staff's words is.
    EXPECT_EQ(stepPath(publicRoute(), 2, PathStyle::windows), "\\\\?\\C:\\Users\\Public");
    EXPECT_EQ(stepPath(publicRoute(), 0, PathStyle::windows), "\\\\?\\C:\\");
    EXPECT_EQ(parentPath(route, PathStyle::posix), "/srv/clinic");
}

TEST(FolderRoute, SameFolderPathOnlyWhenNoLinkOrShortNameWasResolved) {
    struct Case {
        const char* given;
        const char* real;
        PathStyle style;
        bool same;
    };
    const Case cases[] = {
        {"/srv/clinic", "/srv/clinic", PathStyle::posix, true},
        {"/var/run/clinic", "/run/clinic", PathStyle::posix, false},
        {"/srv/Clinic", "/srv/clinic", PathStyle::posix, false},
        {"C:\\Users\\Public", "\\\\?\\C:\\Users\\Public", PathStyle::windows, true},
        {"c:\\users\\public", "\\\\?\\C:\\Users\\Public", PathStyle::windows, true},
        {"C:\\", "\\\\?\\C:\\", PathStyle::windows, true},
        {"\\\\nas\\media", "\\\\?\\UNC\\nas\\media", PathStyle::windows, true},
        {"C:\\PROGRA~1\\Clinic", "\\\\?\\C:\\Program Files\\Clinic", PathStyle::windows, false},
        {"C:\\Documents and Settings\\Public", "\\\\?\\C:\\Users\\Public", PathStyle::windows, false},
        {"D:\\Users\\Public", "\\\\?\\C:\\Users\\Public", PathStyle::windows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(sameFolderPath(c.given, c.real, c.style), c.same);
    }
}

TEST(FolderRoute, SplitLeafKeepsARootParentWhole) {
    struct Case {
        const char* path;
        PathStyle style;
        std::optional<std::pair<std::string, std::string>> split;
    };
    using Split = std::pair<std::string, std::string>;
    const Case cases[] = {
        {"/srv/clinic/videos", PathStyle::posix, Split{"/srv/clinic", "videos"}},
        {"/videos", PathStyle::posix, Split{"/", "videos"}},
        {"/", PathStyle::posix, std::nullopt},
        {"/srv/videos/", PathStyle::posix, std::nullopt},
        {"/srv/..", PathStyle::posix, std::nullopt},
        {"videos", PathStyle::posix, std::nullopt},
        {"C:\\Users\\Public\\Quorvela Videos", PathStyle::windows, Split{"C:\\Users\\Public", "Quorvela Videos"}},
        {"C:\\Videos", PathStyle::windows, Split{"C:\\", "Videos"}},
        {"C:\\", PathStyle::windows, std::nullopt},
        {"\\\\host\\share\\videos", PathStyle::windows, Split{"\\\\host\\share", "videos"}},
        {"C:/Users/Public/v", PathStyle::windows, Split{"C:/Users/Public", "v"}},
        {"/srv\\videos", PathStyle::posix, Split{"/", "srv\\videos"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(splitLeaf(c.path, c.style), c.split);
    }
}

TEST(FolderRoute, RouteFromRealPathOfEveryShapeTheSystemGives) {
    struct Case {
        const char* real;
        PathStyle style;
        const char* root;  // null: refused
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"/srv/clinic", PathStyle::posix, "/", {"srv", "clinic"}},
        {"/", PathStyle::posix, "/", {}},
        {"/run//clinic/", PathStyle::posix, "/", {"run", "clinic"}},
        {"srv/clinic", PathStyle::posix, nullptr, {}},
        {"/srv/../etc", PathStyle::posix, nullptr, {}},
        {"/srv/./clinic", PathStyle::posix, nullptr, {}},
        {"\\\\?\\C:\\Users\\Public", PathStyle::windows, "\\\\?\\C:\\", {"Users", "Public"}},
        {"\\\\?\\C:\\", PathStyle::windows, "\\\\?\\C:\\", {}},
        {"C:\\Users\\Public", PathStyle::windows, "C:\\", {"Users", "Public"}},
        {"\\\\?\\UNC\\nas\\media\\clinic", PathStyle::windows, "\\\\?\\UNC\\nas\\media\\", {"clinic"}},
        {"\\\\?\\UNC\\nas\\media", PathStyle::windows, "\\\\?\\UNC\\nas\\media\\", {}},
        {"\\\\nas\\media\\clinic", PathStyle::windows, "\\\\nas\\media\\", {"clinic"}},
        {"\\\\?\\UNC\\nas", PathStyle::windows, nullptr, {}},
        {"\\\\?\\UNC\\\\media", PathStyle::windows, nullptr, {}},
        {"\\\\?\\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\\x", PathStyle::windows, nullptr, {}},
        {"\\\\?\\C:", PathStyle::windows, nullptr, {}},
        {"Users\\Public", PathStyle::windows, nullptr, {}},
        {"\\\\?\\C:\\Users\\..\\Windows", PathStyle::windows, nullptr, {}},
        {"", PathStyle::windows, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.real);
        auto route = routeFromRealPath(c.real, "videos", c.style);
        if (c.root == nullptr) {
            ASSERT_FALSE(route);
            EXPECT_EQ(route.error().message(), "route " + std::string(c.real) + ": invalid argument");
            continue;
        }
        ASSERT_TRUE(route) << route.error().message();
        EXPECT_EQ(route->root, c.root);
        EXPECT_EQ(route->names, c.names);
        EXPECT_EQ(route->leaf, "videos");
        EXPECT_TRUE(route->folders.empty());
    }
}

// What Windows reports for a step opened as itself (FILE_ATTRIBUTE_TAG_INFO), with the tags of the
// documentation: a name surrogate (bit 29) names another place and is never walked through.
TEST(FolderRoute, WindowsStepKindFromAttributesAndTag) {
    constexpr std::uint32_t kDirectory = 0x10, kReparse = 0x400, kArchive = 0x20, kReadOnly = 0x1;
    struct Case {
        const char* what;
        std::uint32_t attributes, tag;
        StepKind kind;
    };
    const Case cases[] = {
        {"a plain folder", kDirectory, 0, StepKind::folder},
        {"a read-only folder (Windows marks customised folders so)", kDirectory | kReadOnly, 0, StepKind::folder},
        {"a junction (IO_REPARSE_TAG_MOUNT_POINT)", kDirectory | kReparse, 0xA0000003, StepKind::link},
        {"a folder symbolic link (IO_REPARSE_TAG_SYMLINK)", kDirectory | kReparse, 0xA000000C, StepKind::link},
        {"a file symbolic link", kArchive | kReparse, 0xA000000C, StepKind::link},
        {"a Unix-style link made by WSL (IO_REPARSE_TAG_LX_SYMLINK)", kReparse, 0xA000001D, StepKind::link},
        {"a OneDrive placeholder folder (IO_REPARSE_TAG_CLOUD_6)", kDirectory | kReparse, 0x9000601A, StepKind::folder},
        {"a deduplicated file (IO_REPARSE_TAG_DEDUP)", kArchive | kReparse, 0x80000013, StepKind::other},
        {"a plain file", kArchive, 0, StepKind::other},
        {"a tag without the reparse attribute is no reparse point", kDirectory, 0xA0000003, StepKind::folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(windowsStepKind(c.attributes, c.tag), c.kind);
    }
}

TEST(FolderRoute, WindowsStepKindOfError) {
    struct Case {
        std::uint32_t error;
        StepKind kind;
    };
    const Case cases[] = {
        {2, StepKind::missing},   // ERROR_FILE_NOT_FOUND
        {3, StepKind::missing},   // ERROR_PATH_NOT_FOUND
        {267, StepKind::other},   // ERROR_DIRECTORY: a file where a folder was asked for
        {5, StepKind::failed},    // ERROR_ACCESS_DENIED
        {32, StepKind::failed},   // ERROR_SHARING_VIOLATION
        {1920, StepKind::failed}, // ERROR_CANT_ACCESS_FILE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(windowsStepKindOfError(c.error), c.kind);
    }
}

}  // namespace
}  // namespace qms
