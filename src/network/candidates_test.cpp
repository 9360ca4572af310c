// Candidate lists for every worked example, and the probe walk.
#include "network/candidates.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

std::vector<IPv4> range(IPv4 from, int count, int step) {
    std::vector<IPv4> out;
    for (int i = 0; i < count; ++i) out.push_back(IPv4(from.value() + std::uint32_t(i * step)));
    return out;
}

std::vector<IPv4> ladderOn(std::uint32_t firstThree) {
    std::vector<IPv4> out;
    for (auto o : candidateLadder()) out.push_back(IPv4(firstThree | o));
    return out;
}

std::vector<IPv4> concat(std::vector<IPv4> a, const std::vector<IPv4>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CandidateLadder, FiftyFourOctetsInOrder) {
    const std::vector<std::uint8_t> want = {243, 244, 242, 245, 241, 246, 240, 247, 239, 248, 238, 249, 237, 250,
                                            236, 251, 235, 252, 234, 253, 233, 232, 231, 230, 229, 228, 227, 226,
                                            225, 224, 223, 222, 221, 220, 219, 218, 217, 216, 215, 214, 213, 212,
                                            211, 210, 209, 208, 207, 206, 205, 204, 203, 202, 201, 200};
    EXPECT_EQ(candidateLadder(), want);
}

TEST(CandidateAddresses, WorkedExamples) {
    struct Case { std::string_view subnet; std::vector<IPv4> want; } cases[] = {
        {"192.168.1.0/24", ladderOn(0xC0A80100)},
        {"10.0.4.0/23", concat(ladderOn(0x0A000400), range(IPv4(10, 0, 5, 253), 24, -1))},
        {"192.168.0.0/16", concat(ladderOn(0xC0A80000), range(IPv4(192, 168, 255, 253), 24, -1))},
        {"192.168.1.64/26", range(IPv4(192, 168, 1, 125), 24, -1)},
        {"192.168.1.128/25", ladderOn(0xC0A80100)},
        {"192.168.1.16/28", range(IPv4(192, 168, 1, 29), 13, -1)},
        {"10.0.0.8/30", {IPv4(10, 0, 0, 9)}},
        {"10.0.0.0/8", concat(ladderOn(0x0A000000), range(IPv4(10, 255, 255, 253), 24, -1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subnet);
        EXPECT_EQ(candidateAddresses(*Prefix::parse(c.subnet)), c.want);
    }
}

TEST(CandidateAddresses, NetworkAndLastAddressesStayOutOfTheLadderToo) {
    auto c27 = candidateAddresses(*Prefix::parse("192.168.1.224/27"));
    EXPECT_EQ(std::count(c27.begin(), c27.end(), IPv4(192, 168, 1, 224)), 0);
    EXPECT_EQ(std::count(c27.begin(), c27.end(), IPv4(192, 168, 1, 255)), 0);
    auto c30 = candidateAddresses(*Prefix::parse("192.168.1.200/30"));
    EXPECT_EQ(c30, (std::vector<IPv4>{IPv4(192, 168, 1, 202), IPv4(192, 168, 1, 201)}));
}

TEST(AddressArithmetic, LastAddrAndV4sub) {
    EXPECT_EQ(lastAddr(*Prefix::parse("0.0.0.0/0")), IPv4(255, 255, 255, 255));
    EXPECT_EQ(lastAddr(*Prefix::parse("10.0.0.7/32")), IPv4(10, 0, 0, 7));
    EXPECT_EQ(lastAddr(*Prefix::parse("10.0.4.0/23")), IPv4(10, 0, 5, 255));
    EXPECT_EQ(v4sub(IPv4(0, 0, 0, 1), 2), IPv4(255, 255, 255, 255));
    EXPECT_EQ(v4sub(IPv4(10, 0, 1, 3), 5), IPv4(10, 0, 0, 254));
}

struct ScriptedProbe {
    std::vector<IPv4> asked;
    std::function<Result<std::string>(IPv4)> answer;
    ArpProbe fn() {
        return [this](IPv4 a) {
            asked.push_back(a);
            return answer(a);
        };
    }
};

TEST(ChoosePin, FullRunOnASlash24) {
    AdapterInfo adapter{.ip = IPv4(192, 168, 1, 57), .prefixLen = 24, .gateway = IPv4(192, 168, 1, 1),
                        .dns = {IPv4(192, 168, 1, 1), IPv4(8, 8, 8, 8)}};
    ScriptedProbe probe;
    probe.answer = [](IPv4 a) -> Result<std::string> {
        if (a == IPv4(192, 168, 1, 243)) return std::string("00:11:22:33:44:55");  // a printer
        return std::unexpected(Error("arp probe for " + a.text() + " timed out"));
    };
    EXPECT_EQ(choosePin(adapter, *Prefix::parse("192.168.1.0/24"), probe.fn()).value(), IPv4(192, 168, 1, 244));
    EXPECT_EQ(probe.asked, (std::vector<IPv4>{IPv4(192, 168, 1, 243), IPv4(192, 168, 1, 244)}));
}

TEST(ChoosePin, SkipsOwnAddressesWithoutProbing) {
    AdapterInfo adapter{.ip = IPv4(192, 168, 1, 57), .gateway = IPv4(192, 168, 1, 1), .dns = {IPv4(192, 168, 1, 243)}};
    ScriptedProbe probe;
    probe.answer = [](IPv4) -> Result<std::string> { return std::unexpected(Error("address pinning is not supported on this build")); };
    EXPECT_EQ(choosePin(adapter, *Prefix::parse("192.168.1.0/24"), probe.fn()).value(), IPv4(192, 168, 1, 244));
    EXPECT_EQ(probe.asked, std::vector<IPv4>{IPv4(192, 168, 1, 244)});

    AdapterInfo tiny{.ip = IPv4(10, 0, 0, 10), .gateway = IPv4(10, 0, 0, 9)};
    auto none = choosePin(tiny, *Prefix::parse("10.0.0.8/30"), probe.fn());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "no free candidate found in 10.0.0.8/30");
}

TEST(ChoosePin, EveryCandidateAnsweringProbesEachOnceThenFails) {
    AdapterInfo adapter{.ip = IPv4(192, 168, 1, 250), .gateway = IPv4(192, 168, 1, 1)};
    ScriptedProbe probe;
    probe.answer = [](IPv4) -> Result<std::string> { return std::string("aa:aa:aa:aa:aa:aa"); };
    auto r = choosePin(adapter, *Prefix::parse("192.168.1.0/24"), probe.fn());
    EXPECT_EQ(r.error().message(), "no free candidate found in 192.168.1.0/24");
    EXPECT_EQ(probe.asked.size(), 53u);
}

}  // namespace
}  // namespace qms
