// Network namespaces of a test's own (Linux, root, iproute2): made with unique names, each command
// run through the shell with "{ns}" standing for a namespace's full name, removed with the object.
// Nothing a test sends in them leaves them.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/format.hpp"

namespace qms::test {

class NetNamespaces {
public:
    NetNamespaces() = default;
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;
    ~NetNamespaces() {
        for (const std::string& ns : made_) std::system(("ip netns del " + ns + " 2>/dev/null").c_str());
    }

    // Whether this machine lets the test make namespaces at all.
    static bool possible() { return ::geteuid() == 0 && std::system("command -v ip >/dev/null 2>&1") == 0; }

    // Makes the namespace "<short>" (its full name is unique to this process); false on failure.
    bool add(const std::string& shortName) {
        const std::string full = name(shortName);
        if (std::system(("ip netns add " + full).c_str()) != 0) return false;
        made_.push_back(full);
        return sh(shortName, "ip -n {ns} link set lo up");
    }
    [[nodiscard]] static std::string name(const std::string& shortName) {
        return fmt::format("qms-{}-{}", ::getpid(), shortName);
    }
    // Runs `command` with every "{ns}" replaced by the namespace's full name.
    bool sh(const std::string& shortName, std::string command) const {
        const std::string full = name(shortName);
        for (std::size_t at = 0; (at = command.find("{ns}", at)) != std::string::npos;) command.replace(at, 4, full);
        return std::system(command.c_str()) == 0;
    }

    // Runs `fn` on a thread that has entered the namespace, and waits for it.
    template <class Fn>
    static void inside(const std::string& shortName, Fn fn) {
        std::thread t([&] {
            const int fd = ::open(("/run/netns/" + name(shortName)).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
            ::close(fd);
            fn();
        });
        t.join();
    }

private:
    std::vector<std::string> made_;
};

}  // namespace qms::test
