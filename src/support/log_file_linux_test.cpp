// An append-only log on Linux (chattr +a): the file takes appends but refuses to be renamed, as a
// log viewer's handle does on Windows.
#include "support/log_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/files.hpp"
#include "support/log_file_test_support.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

// Sets or clears the append-only flag of the file at `path`: "" when done, else why not.
std::string setAppendOnly(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    int flags = 0;
    std::string why;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        why = std::strerror(errno);
    } else {
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) why = std::strerror(errno);
    }
    ::close(fd);
    return why;
}

// A log folder whose media-server.log is append-only, in the first place whose file system and
// whose process's capabilities allow the flag (tmpfs has no such flag; setting it takes
// CAP_LINUX_IMMUTABLE): the temporary folder, the working folder (the build folder under ctest),
// the test binary's own folder. The flag is cleared and the folder removed at the end.
class AppendOnlyLog {
public:
    AppendOnlyLog() {
        std::error_code here;
        const std::string bases[] = {sys::tempDir(), std::filesystem::current_path(here).string(),
                                     std::filesystem::path(sys::executablePath()).parent_path().string()};
        for (const std::string& base : bases) {
            const std::string folder = joinPath({base, fmt::format("qms-append-only-{}", sys::processId())});
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            if (!std::filesystem::create_directory(folder, ec)) {
                refusals_ += fmt::format("{}: cannot make a folder; ", base);
                continue;
            }
            const std::string current = joinPath({folder, std::string(kLogFileName)});
            (void)writeWholeFile(current, "");
            if (const std::string why = setAppendOnly(current, true); !why.empty()) {
                refusals_ += fmt::format("{}: {}; ", base, why);
                std::filesystem::remove_all(folder, ec);
                continue;
            }
            folder_ = folder;
            return;
        }
    }
    ~AppendOnlyLog() {
        if (folder_.empty()) return;
        release();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    void release() const { (void)setAppendOnly(joinPath({folder_, std::string(kLogFileName)}), false); }
    [[nodiscard]] const std::string& folder() const { return folder_; }
    [[nodiscard]] const std::string& refusals() const { return refusals_; }

private:
    std::string folder_;
    std::string refusals_;
};

TEST(RotatingLogFileOnLinux, AnAppendOnlyLogDelaysRotationAndLosesNothing) {
    AppendOnlyLog log;
    if (log.folder().empty()) GTEST_SKIP() << "no file system here takes the append-only flag from this process: " << log.refusals();
    const std::string folder = log.folder();
    const LogRotation rotation{.limitBytes = 1000, .olderFiles = kOlderLogFiles};
    for (int n = 1; n <= kOlderLogFiles; ++n) ASSERT_TRUE(writeWholeFile(joinPath({folder, olderLogFileName(n)}), fmt::format("older {}\n", n)));
    auto file = RotatingLogFile::open(folder, rotation);
    ASSERT_TRUE(file) << file.error().message();
    Logger logger(std::move(*file));
    int next = 0;
    std::multiset<std::string> logged;
    for (std::string& line : test::logAbout(logger, 4 * rotation.limitBytes, next)) logged.insert(std::move(line));

    test::LogState state = test::stateOfLog(folder, kOlderLogFiles);
    EXPECT_EQ(state.olderKept, (std::set<int>{1, 2, 3, 4})) << "nothing older moved or dropped";
    EXPECT_EQ(state.lines, logged) << "every line once";
    EXPECT_EQ(state.notices, 1);

    log.release();
    for (std::string& line : test::logAbout(logger, rotation.limitBytes / 8, next)) logged.insert(std::move(line));
    state = test::stateOfLog(folder, kOlderLogFiles);
    EXPECT_EQ(state.olderKept, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(state.lines, logged);
    EXPECT_LT(readWholeFile(joinPath({folder, std::string(kLogFileName)})).value_or("").size(), rotation.limitBytes)
        << "rotated once it could";
}

}  // namespace
}  // namespace qms
