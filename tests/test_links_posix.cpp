// Planting a link in a test, where the system makes them as any account may.
#include "test_support.hpp"

#include <filesystem>

#include "support/paths.hpp"

namespace qms::test {

std::error_code makeFileLink(const std::string& target, const std::string& at) {
    std::error_code ec;
    std::filesystem::create_symlink(toPath(target), toPath(at), ec);
    return ec;
}

}  // namespace qms::test
