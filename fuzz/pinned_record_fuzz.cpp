// Whatever the pinned-address record holds: an address read from it writes back as a record that
// reads as the same address.
#include "fuzz_support.hpp"
#include "pinning/pinned_address.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test::TempDir state;
    (void)writeWholeFile(joinPath({state.path(), "pinned-address.txt"}), fuzz::text(data, size));
    const auto record = readPinnedAddress(state.path());
    if (!record) return 0;
    fuzz::require(record->valid(), "a found address is valid");
    fuzz::require(writePinnedAddress(state.path(), *record).has_value(), "it can be written back");
    const auto again = readPinnedAddress(state.path());
    fuzz::require(again && *again == *record, "and reads back the same");
    return 0;
}
