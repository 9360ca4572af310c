// A header read in the pieces a socket gives, in a buffer that grows only as the budget allows.
#include "http/header_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include <boost/beast/http/error.hpp>

namespace qms {
namespace {

namespace http = boost::beast::http;

enum class End { parsed, refused, failed, incomplete };

// Reads `raw` through `reader` as the session does, each read as large as the reader allows.
End readAll(HeaderReader& reader, std::string_view raw) {
    RequestParser parser;
    parser.header_limit(HeaderReader::kHeaderLimit);
    for (;;) {
        const HeaderReader::Step step = reader.parse(parser, false);
        if (step.finished) return step.error ? End::failed : End::parsed;
        if (step.room == 0) return End::refused;
        const boost::asio::mutable_buffer space = reader.prepare(step.room);
        const std::size_t n = std::min(space.size(), raw.size());
        if (n == 0) return End::incomplete;
        std::memcpy(space.data(), raw.data(), n);
        reader.commit(n);
        raw.remove_prefix(n);
    }
}

std::string headerOf(std::size_t fieldBytes) {
    std::string fields;
    for (std::size_t left = fieldBytes; left > 0;) {
        const std::size_t value = std::min<std::size_t>(left, 50000);
        fields += "X-Filler: " + std::string(value, 'a') + "\r\n";
        left -= value;
    }
    return "GET / HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n";
}

TEST(HeaderReader, Table) {
    struct Case {
        std::string name;
        std::size_t budget;
        std::size_t heldByOthers;  // another connection's buffer, in bytes
        std::string raw;
        End end;
    } cases[] = {
        {"a TV's request", 256 << 10, 0, headerOf(100), End::parsed},
        {"a large header within the budget", 256 << 10, 0, headerOf(200000), End::parsed},
        {"a header the budget cannot hold", 256 << 10, 0, headerOf(300000), End::refused},
        {"the others leave too little", 256 << 10, 200 << 10, headerOf(100000), End::refused},
        {"a TV's request needs no budget at all", 256 << 10, (256 + 16) << 10, headerOf(100), End::parsed},
        {"past the longest header a request may send", 8 << 20, 0, headerOf(HeaderReader::kHeaderLimit), End::failed},
        {"an unfinished header", 256 << 10, 0, "GET / HTTP/1.1\r\nHost: x\r\n", End::incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto budget = std::make_shared<HeaderBudget>(c.budget, 16 << 10);
        HeaderHold others(budget);
        ASSERT_TRUE(others.reserve(c.heldByOthers));
        std::optional<HeaderReader> reader(std::in_place, budget);
        const End end = readAll(*reader, c.raw);
        EXPECT_EQ(end, c.end);
        // As the session does: a parsed header's buffer keeps what came after it, a refused one nothing.
        if (end == End::parsed) reader->release();
        else reader->drop();
        const std::size_t othersCharge = c.heldByOthers > others.freeBytes() ? c.heldByOthers - others.freeBytes() : 0;
        EXPECT_EQ(budget->held(), othersCharge) << "the reader gives back what it held beyond its free allowance";
        reader.reset();
        others.settle(0);
        EXPECT_EQ(budget->held(), 0u) << "and all of it when the connection goes";
    }
}

}  // namespace
}  // namespace qms
