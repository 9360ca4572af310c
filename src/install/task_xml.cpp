// The task documents, element for element.
#include "install/task_xml.hpp"

#include "install/windows_text.hpp"
#include "process/command_line.hpp"
#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

// Builds the XML by appending fixed text and a handful of formatted values to one string. Each of
// the two public builders fills a TaskShape and hands it to taskDocument, so the settings both
// tasks share are written in one place. The arguments are encoded twice, in a fixed order:
// taskArguments quotes them for the Windows command line, then taskDocument escapes the finished
// line for XML. Nothing is kept between calls.
constexpr std::string_view kDescription =
    "Serves the clinic's waiting-room videos and images to the QMS TVs from this machine.";

// The parts the two documents differ in.
struct TaskShape {
    // Held without the leading backslash, which taskDocument writes in front of it.
    std::string uri;
    // Goes into the document unescaped, so the builder must escape any value inside it and end it
    // with a newline.
    std::string trigger;      // the boot or logon trigger, already indented
    std::string userID;
    // This and runLevel are written unescaped, so they must stay fixed schema words and not carry
    // input.
    std::string logonType;
    std::string runLevel;
    bool idleSettings = false;
    std::string command;
    std::string arguments;
};

std::string taskDocument(const TaskShape& t) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                    "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                    "  <RegistrationInfo>\n";
    x += fmt::format("    <Description>{}</Description>\n", escapeXML(kDescription));
    x += fmt::format("    <URI>\\{}</URI>\n", escapeXML(t.uri));
    x += "  </RegistrationInfo>\n"
         "  <Triggers>\n";
    x += t.trigger;
    // The start lies in the past and the repetition has no duration, so the trigger fires every
    // minute without end.
    x += "    <TimeTrigger>\n"
         "      <Enabled>true</Enabled>\n"
         "      <StartBoundary>2020-01-01T00:00:00</StartBoundary>\n"
         "      <Repetition>\n"
         "        <Interval>PT1M</Interval>\n"
         "        <StopAtDurationEnd>false</StopAtDurationEnd>\n"
         "      </Repetition>\n"
         "    </TimeTrigger>\n"
         "  </Triggers>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\">\n";
    x += fmt::format("      <UserId>{}</UserId>\n", escapeXML(t.userID));
    x += fmt::format("      <LogonType>{}</LogonType>\n", t.logonType);
    x += fmt::format("      <RunLevel>{}</RunLevel>\n", t.runLevel);
    // IgnoreNew goes with the minute trigger: while an instance runs, the next firing is dropped,
    // and once it has ended the next firing starts it again. The battery switches are spelled out
    // because Task Scheduler defaults both to true.
    x += "    </Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <AllowHardTerminate>true</AllowHardTerminate>\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\n"
         "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n";
    if (t.idleSettings) {
        x += "    <IdleSettings>\n"
             "      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
             "      <RestartOnIdle>false</RestartOnIdle>\n"
             "    </IdleSettings>\n";
    }
    // PT0S means no time limit; left out, Task Scheduler would stop the task after three days.
    x += "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
         "    <Enabled>true</Enabled>\n"
         "    <Hidden>false</Hidden>\n"
         "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
         "    <WakeToRun>false</WakeToRun>\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
         "    <Priority>7</Priority>\n"
         "    <RestartOnFailure>\n"
         "      <Interval>PT1M</Interval>\n"
         "      <Count>999</Count>\n"
         "    </RestartOnFailure>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n";
    // The path stands alone in its element, so a blank in it needs no quotes.
    x += fmt::format("      <Command>{}</Command>\n", escapeXML(t.command));
    // Quotes set by taskArguments turn into &#34; here, and the XML reader turns them back.
    x += fmt::format("      <Arguments>{}</Arguments>\n", escapeXML(t.arguments));
    x += "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
    return x;
}

}  // namespace

std::string quoteIfNeeded(std::string_view argument) { return quoteWindowsArgument(argument, Enclose::blankOrQuote); }

std::string taskArguments(std::string_view folder, std::int64_t port, std::string_view logFolder) {
    std::string line = fmt::format("-run -dir {} -port {}", quoteIfNeeded(folder), port);
    // An empty log folder drops the flag altogether, whereas an empty video folder still yields ""
    // so that -port is not read as the value of -dir.
    if (!logFolder.empty()) line += " -logdir " + quoteIfNeeded(logFolder);
    return line;
}

// Passes no log folder, so the boot task's line ends after the port.
std::string mediaServerTaskXML(std::string_view executable, std::string_view folder, std::int64_t port) {
    return taskDocument({.uri = std::string(kBootTaskName),
                         .trigger = "    <BootTrigger>\n"
                                    "      <Enabled>true</Enabled>\n"
                                    "    </BootTrigger>\n",
                         .userID = "S-1-5-18",
                         .logonType = "ServiceAccount",
                         .runLevel = "HighestAvailable",
                         .idleSettings = false,
                         .command = std::string(executable),
                         .arguments = taskArguments(folder, port)});
}

// The user goes in twice: escaped here for the trigger, which is inserted as it is, and raw for
// the principal, which taskDocument escapes. Escaping both here would turn & into &amp;amp; in the
// principal.
std::string userMediaServerTaskXML(std::string_view taskName, std::string_view userID, std::string_view executable,
                                   std::string_view folder, std::int64_t port, std::string_view logFolder) {
    return taskDocument({.uri = std::string(taskName),
                         .trigger = fmt::format("    <LogonTrigger>\n"
                                                "      <Enabled>true</Enabled>\n"
                                                "      <UserId>{}</UserId>\n"
                                                "    </LogonTrigger>\n",
                                                escapeXML(userID)),
                         .userID = std::string(userID),
                         .logonType = "InteractiveToken",
                         .runLevel = "LeastPrivilege",
                         .idleSettings = true,
                         .command = std::string(executable),
                         .arguments = taskArguments(folder, port, logFolder)});
}

}  // namespace qms
