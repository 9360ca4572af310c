// Running tools on POSIX systems: posix_spawn with one pipe for standard output and error.
#include "process/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/format.hpp"
#include "support/text.hpp"

extern char** environ;

namespace qms {

namespace {

ToolRun run(std::string_view program, const std::vector<std::string>& arguments) {
    ToolRun result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.status = std::unexpected(Error::onPath("start", program, {errno, std::generic_category()}));
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<std::string> storage{std::string(program)};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        result.status = std::unexpected(Error::onPath("start", program, {spawned, std::generic_category()}));
        return result;
    }
    std::string output;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.output = std::string(trimSpace(output, true));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) result.status = std::unexpected(Error(fmt::format("exit status {}", code)));
    return result;
}

}  // namespace

ToolRun runHidden(std::string_view program, const std::vector<std::string>& arguments) {
    return run(program, arguments);
}

Status startDetached(std::string_view, std::string_view commandLine) {
    ToolRun r = run("/bin/sh", {"-c", std::string(commandLine) + " >/dev/null 2>&1 &"});
    return r.status;
}

}  // namespace qms
