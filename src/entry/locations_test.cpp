// Where things live, for set and unset environment variables, and the log file.
#include "entry/locations.hpp"

#include <gtest/gtest.h>

#include "entry/flags.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/platform.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(Locations, FromEnvironment) {
    const std::string root = kIsWindows ? "C:\\Users\\Public" : "/home/public";
    ScopedEnv pub("PUBLIC", root);
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv data("ProgramData", "");
    EXPECT_EQ(defaultVideosDir(), joinPath({root, "Quorvela Videos"}));
    EXPECT_EQ(handshakePath("net-setup.request"), joinPath({root, "Quorvela Media Server", "net-setup.request"}));
    EXPECT_EQ(userStateDir(), sys::tempDir());
    EXPECT_EQ(installDest(), joinPath({"Quorvela Media Server", "quorvela-media-server.exe"}));
    EXPECT_EQ(defaultLogDir(), sys::tempDir());
    {
        ScopedEnv noPublic("PUBLIC", "");
        EXPECT_EQ(defaultVideosDir(), "");
        EXPECT_EQ(handshakePath("net-setup.request"), joinPath({sys::tempDir(), "net-setup.request"}));
    }
    ScopedEnv programData("ProgramData", kIsWindows ? "C:\\ProgramData" : "/var/lib");
    EXPECT_EQ(joinPath({defaultLogDir(), kLogFileName}),
              kIsWindows ? "C:\\ProgramData\\Quorvela\\ClinicServer\\logs\\media-server.log"
                         : "/var/lib/Quorvela/ClinicServer/logs/media-server.log");
}

TEST(Locations, FlagsWinAndAreReturnedUnchanged) {
    Flags f;
    f.dir = "videos/./";
    f.statedir = "state";
    setFlags(f);
    EXPECT_EQ(resolveServeDir(), "videos/./");
    EXPECT_EQ(stateDirPath(), "state");
    setFlags(Flags{});
}

TEST(OpenLogFile, CreatesFoldersAndAppends) {
    TempDir tmp;
    const std::string folder = joinPath({tmp.path(), "a", "b"});
    {
        auto f = openLogFile(folder);
        ASSERT_TRUE(f) << f.error().message();
        std::fputs("first\n", f->get());
    }
    {
        auto f = openLogFile(folder);
        ASSERT_TRUE(f);
        std::fputs("second\n", f->get());
    }
    EXPECT_EQ(readWholeFile(joinPath({folder, "media-server.log"})).value(), "first\nsecond\n");
}

TEST(OpenLogFile, FailsWhenAFileIsInTheWay) {
    TempDir tmp;
    const std::string file = tmp.write("taken", "x");
    auto f = openLogFile(file);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message(), "mkdir " + file + ": not a directory");
}

}  // namespace
}  // namespace qms
