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
    const PinnedRecord record = readPinnedAddress(state.path());
    if (!record.found) return 0;
    fuzz::require(record.address.valid(), "a found address is valid");
    fuzz::require(writePinnedAddress(state.path(), record.address).has_value(), "it can be written back");
    const PinnedRecord again = readPinnedAddress(state.path());
    fuzz::require(again.found && again.address == record.address, "and reads back the same");
    return 0;
}
