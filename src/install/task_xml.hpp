// The two scheduled tasks as Task Scheduler XML (version 1.2): the per-user logon task and the
// SYSTEM boot task. Pure text from fixed parts and escaped values; callers encode it as UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qms {

// One argument of the task's arguments line: bare when it is not empty and holds no blank, tab
// or double quote; otherwise in double quotes, inner quotes escaped with a backslash, and the
// backslashes before an inner quote or the closing quote doubled (so "C:\Clinic Videos\" does not
// swallow its closing quote and shift -port into the folder).
[[nodiscard]] std::string quoteIfNeeded(std::string_view argument);

// "-run -dir <folder> -port <port>" (+ " -logdir <logFolder>" when given), folders quoted as needed.
[[nodiscard]] std::string taskArguments(std::string_view folder, std::int64_t port, std::string_view logFolder = {});

// The boot task: started at boot and every minute as the local system account (S-1-5-18).
[[nodiscard]] std::string mediaServerTaskXML(std::string_view executable, std::string_view folder, std::int64_t port);

// The logon task for `userID`: started at that user's logon and every minute, with the user's
// own rights; `logFolder` goes into its arguments when not empty.
[[nodiscard]] std::string userMediaServerTaskXML(std::string_view taskName, std::string_view userID,
                                                 std::string_view executable, std::string_view folder,
                                                 std::int64_t port, std::string_view logFolder);

}  // namespace qms
