#include "http/accept_step.hpp"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

namespace qms {
namespace {

TEST(AcceptStep, EachResultOfAnAcceptTakesItsCourse) {
    namespace error = boost::asio::error;
    struct Row {
        const char* name;
        boost::system::error_code ec;
        AcceptStep step;
    };
    const Row rows[] = {
        {"accepted", {}, AcceptStep::serve},
        {"nothing queued", error::would_block, AcceptStep::waitForNext},
        {"nothing queued (EAGAIN spelling)", error::try_again, AcceptStep::waitForNext},
        {"dropped while queued (Linux)", error::connection_aborted, AcceptStep::skipGone},
        {"dropped while queued (Windows)", error::connection_reset, AcceptStep::skipGone},
        {"protocol error while queued (Linux)", make_error_code(boost::system::errc::protocol_error),
         AcceptStep::skipGone},
        {"acceptor closed", error::operation_aborted, AcceptStep::stop},
        {"out of descriptors", error::no_descriptors, AcceptStep::backOff},
        {"out of memory", error::no_memory, AcceptStep::backOff},
        {"no buffer space", error::no_buffer_space, AcceptStep::backOff},
        {"bad descriptor", error::bad_descriptor, AcceptStep::backOff},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(acceptStepFor(row.ec), row.step);
    }
}

}  // namespace
}  // namespace qms
