// Address and prefix text, as the pinned record, the adapters and the flags give it: whatever
// parses prints back to an equal value.
#include "fuzz_support.hpp"
#include "support/ip.hpp"

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (auto v4 = IPv4::parse(input)) {
        fuzz::require(v4->text() == input, "an IPv4 address is its own canonical text");
    }
    if (auto ip = IPAddress::parse(input)) {
        auto back = IPAddress::parse(ip->text());
        fuzz::require(back && *back == *ip, "an address prints back to an equal one");
    }
    if (auto prefix = Prefix::parse(input)) {
        auto back = Prefix::parse(prefix->text());
        fuzz::require(back && *back == *prefix, "a prefix prints back to an equal one");
        fuzz::require(prefix->masked().contains(prefix->address()), "a prefix contains its own address");
    }
    return 0;
}
