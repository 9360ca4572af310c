// The status record as /status.json: every key, its order and its escaping.
#include "server/status_json.hpp"

#include <gtest/gtest.h>

#include "server/json_text.hpp"

namespace qms {
namespace {

TEST(StatusJSON, KeyOrderAndEscaping) {
    StatusInfo s{.version = "0.8.0", .dir = "C:\\Users\\Public\\Quorvela Videos", .port = 9111, .pinned = "192.168.1.250",
                 .primaryUrl = "http://192.168.1.250:9111",
                 .urls = {{"Ethernet", "192.168.1.250", "http://192.168.1.250:9111", true}},
                 .healthState = AddressState::ok, .healthDetail = "address healthy",
                 .firewall = FirewallFinding{FirewallVerdict::open, ""},
                 .files = {{"a<b>.mp4", 1, "file:a<b>.mp4", "http://192.168.1.250:9111/a%3Cb%3E.mp4"}},
                 .logHint = "C:\\ProgramData\\Quorvela\\ClinicServer\\logs"};
    s.clientsLeftOut = {1, 9746};
    s.missingFilesLeftOut = {9938, 2};
    EXPECT_EQ(htmlSafeJson(statusJSON(s), 2), R"({
  "version": "0.8.0",
  "dir": "C:\\Users\\Public\\Quorvela Videos",
  "port": 9111,
  "pinned": "192.168.1.250",
  "primaryUrl": "http://192.168.1.250:9111",
  "urls": [
    {
      "iface": "Ethernet",
      "ip": "192.168.1.250",
      "url": "http://192.168.1.250:9111",
      "primary": true
    }
  ],
  "addressHealth": "ok",
  "addressDetail": "address healthy",
  "firewall": "open",
  "files": [
    {
      "name": "a\u003cb\u003e.mp4",
      "size": "1 B",
      "fileValue": "file:a\u003cb\u003e.mp4",
      "url": "http://192.168.1.250:9111/a%3Cb%3E.mp4"
    }
  ],
  "logHint": "C:\\ProgramData\\Quorvela\\ClinicServer\\logs",
  "startedAt": "1970-01-01T00:00:00Z",
  "clients": [],
  "missingFiles": [],
  "clientsLeftOut": {
    "tvs": 1,
    "onlyFailed": 9746
  },
  "missingFilesLeftOut": {
    "askedOnce": 9938,
    "repeated": 2
  }
})");
    StatusInfo bad{.version = "0.8.0", .dir = std::string("bad\xFF", 4)};
    EXPECT_NE(htmlSafeJson(statusJSON(bad), -1).find("bad\xEF\xBF\xBD"), std::string::npos) << "replaced, not thrown";
}

}  // namespace
}  // namespace qms
