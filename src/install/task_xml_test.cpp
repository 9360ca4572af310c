// The task documents read back by a real XML parser, element by element, and their escaping.
#include "install/task_xml.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "support/text.hpp"

namespace qms {
namespace {

namespace pt = boost::property_tree;

// Checks the generated documents in two ways. The parsed tree is flattened by leaves() into
// ordered path and value pairs and compared with the list expected() builds, so a missing, extra,
// moved or changed element fails the test. Raw text searches cover what parsing hides, such as the
// XML declaration and the exact escapes. The last two tests feed the arguments line and the
// escaping routine directly, without a document around them.
pt::ptree parse(const std::string& xml) {
    std::istringstream in(xml);
    pt::ptree tree;
    pt::read_xml(in, tree);
    return tree.get_child("Task");
}

// Element paths with their values, in the document's order (leaves only).
std::vector<std::pair<std::string, std::string>> leaves(const pt::ptree& node, const std::string& path = "") {
    // Walks depth first, so the pairs come out in the order the elements are written. A repeated
    // element gives a repeated path and is not merged.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, child] : node) {
        // Boost keeps attributes in a pseudo-child of this name; they are skipped here and checked
        // by hand in the boot test.
        if (name == "<xmlattr>") continue;
        const std::string here = path.empty() ? name : path + "/" + name;
        // An element whose only child is its attribute node still counts as a leaf. The text of a
        // container, which is just the whitespace between its children, is dropped.
        if (child.empty() || (child.size() == 1 && child.begin()->first == "<xmlattr>")) {
            out.emplace_back(here, child.data());
        } else {
            auto inner = leaves(child, here);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

using Leaves = std::vector<std::pair<std::string, std::string>>;

// Takes values as a reader sees them, after unescaping, and the URI without its backslash. `user`
// is expected once for the boot task and twice for the logon task, in the trigger and in the
// principal.
Leaves expected(bool boot, const std::string& uri, const std::string& user, const std::string& command,
                const std::string& arguments) {
    Leaves l = {{"RegistrationInfo/Description", "Serves the clinic's waiting-room videos and images to the QMS TVs from this machine."},
                {"RegistrationInfo/URI", "\\" + uri}};
    if (boot) {
        l.push_back({"Triggers/BootTrigger/Enabled", "true"});
    } else {
        l.push_back({"Triggers/LogonTrigger/Enabled", "true"});
        l.push_back({"Triggers/LogonTrigger/UserId", user});
    }
    Leaves rest = {{"Triggers/TimeTrigger/Enabled", "true"},
                   {"Triggers/TimeTrigger/StartBoundary", "2020-01-01T00:00:00"},
                   {"Triggers/TimeTrigger/Repetition/Interval", "PT1M"},
                   {"Triggers/TimeTrigger/Repetition/StopAtDurationEnd", "false"},
                   {"Principals/Principal/UserId", user},
                   {"Principals/Principal/LogonType", boot ? "ServiceAccount" : "InteractiveToken"},
                   {"Principals/Principal/RunLevel", boot ? "HighestAvailable" : "LeastPrivilege"},
                   {"Settings/MultipleInstancesPolicy", "IgnoreNew"},
                   {"Settings/DisallowStartIfOnBatteries", "false"},
                   {"Settings/StopIfGoingOnBatteries", "false"},
                   {"Settings/AllowHardTerminate", "true"},
                   {"Settings/StartWhenAvailable", "true"},
                   {"Settings/RunOnlyIfNetworkAvailable", "false"}};
    l.insert(l.end(), rest.begin(), rest.end());
    // The idle block falls in the middle of Settings, which is why the common elements are split
    // into `rest` and `tail`: the comparison depends on order.
    if (!boot) {
        l.push_back({"Settings/IdleSettings/StopOnIdleEnd", "false"});
        l.push_back({"Settings/IdleSettings/RestartOnIdle", "false"});
    }
    Leaves tail = {{"Settings/AllowStartOnDemand", "true"},  {"Settings/Enabled", "true"},
                   {"Settings/Hidden", "false"},             {"Settings/RunOnlyIfIdle", "false"},
                   {"Settings/WakeToRun", "false"},          {"Settings/ExecutionTimeLimit", "PT0S"},
                   {"Settings/Priority", "7"},               {"Settings/RestartOnFailure/Interval", "PT1M"},
                   {"Settings/RestartOnFailure/Count", "999"}, {"Actions/Exec/Command", command},
                   {"Actions/Exec/Arguments", arguments}};
    l.insert(l.end(), tail.begin(), tail.end());
    return l;
}

TEST(TaskXML, BootTaskElementForElement) {
    // The path holds both a blank and an ampersand, so one value shows that it is XML-escaped and
    // that no command-line quotes are added.
    const std::string xml = mediaServerTaskXML("C:\\Program Files\\q&a\\quorvela-media-server.exe", "C:\\Clinic Videos", 9111);
    // Compared as raw text because the declaration and the namespace do not show up among the
    // leaves.
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" "
                                "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n  <RegistrationInfo>\n"));
    EXPECT_TRUE(xml.ends_with("</Task>\n"));
    const pt::ptree task = parse(xml);
    EXPECT_EQ(leaves(task), expected(true, "QuorvelaMediaServer", "S-1-5-18",
                                     "C:\\Program Files\\q&a\\quorvela-media-server.exe",
                                     "-run -dir \"C:\\Clinic Videos\" -port 9111"));
    // The two must be equal: Context names the principal the actions run as.
    EXPECT_EQ(task.get<std::string>("Principals.Principal.<xmlattr>.id"), "Author");
    EXPECT_EQ(task.get<std::string>("Actions.<xmlattr>.Context"), "Author");
    EXPECT_NE(xml.find("<Command>C:\\Program Files\\q&amp;a\\quorvela-media-server.exe</Command>"), std::string::npos)
        << "the executable path is escaped, never quoted";
}

TEST(TaskXML, LogonTaskElementForElement) {
    // An apostrophe and an ampersand both need escaping, and the same name serves as task name and
    // user.
    const std::string user = "CLINIC\\O'Brien & Co";
    const std::string xml = userMediaServerTaskXML("Quorvela Media Server - O'Brien & Co", user,
                                                   "C:\\Users\\ob\\AppData\\Local\\Quorvela Media Server\\quorvela-media-server.exe",
                                                   "C:\\Users\\Public\\Quorvela Videos", 9111,
                                                   "C:\\Users\\ob\\AppData\\Local\\Quorvela Media Server");
    EXPECT_EQ(leaves(parse(xml)),
              expected(false, "Quorvela Media Server - O'Brien & Co", user,
                       "C:\\Users\\ob\\AppData\\Local\\Quorvela Media Server\\quorvela-media-server.exe",
                       "-run -dir \"C:\\Users\\Public\\Quorvela Videos\" -port 9111 -logdir "
                       "\"C:\\Users\\ob\\AppData\\Local\\Quorvela Media Server\""));
    // The parser would turn &#34; back into a quote, so only the raw text shows that the
    // command-line quotes were escaped.
    EXPECT_NE(xml.find("<Arguments>-run -dir &#34;C:\\Users\\Public\\Quorvela Videos&#34; -port 9111 -logdir &#34;"),
              std::string::npos);
    // The tag that follows tells the two UserId elements apart: the first is the trigger's, the
    // second the principal's. A value escaped twice would read &amp;amp; and match neither.
    EXPECT_NE(xml.find("      <UserId>CLINIC\\O&#39;Brien &amp; Co</UserId>\n    </LogonTrigger>"), std::string::npos);
    EXPECT_NE(xml.find("      <UserId>CLINIC\\O&#39;Brien &amp; Co</UserId>\n      <LogonType>"), std::string::npos);
}

TEST(TaskXML, ArgumentsLine) {
    struct Case { std::string folder, logFolder, line; } cases[] = {
        {"C:\\Videos", "", "-run -dir C:\\Videos -port 9111"},
        {"", "", "-run -dir \"\" -port 9111"},
        {"C:\\Clinic \"A\" Videos", "", "-run -dir \"C:\\Clinic \\\"A\\\" Videos\" -port 9111"},
        {"C:\\Clinic Videos\\", "", "-run -dir \"C:\\Clinic Videos\\\\\" -port 9111"},
        {"C:\\Videos\\", "C:\\Logs Here", "-run -dir C:\\Videos\\ -port 9111 -logdir \"C:\\Logs Here\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(taskArguments(c.folder, 9111, c.logFolder), c.line);
    }
}

TEST(TaskXML, Escaping) {
    // Tab, newline and carriage return become character references, so an XML reader does not
    // normalise them away.
    EXPECT_EQ(escapeXML("a&b<c>d\"e'f\tg\nh\ri"), "a&amp;b&lt;c&gt;d&#34;e&#39;f&#x9;g&#xA;h&#xD;i");
    EXPECT_EQ(escapeXML("caf\xC3\xA9"), "caf\xC3\xA9");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape. The invalid byte comes out as U+FFFD, encoded EF BF BD.
    EXPECT_EQ(escapeXML("bad\xFF" "byte"), "bad\xEF\xBF\xBD" "byte");
    // The length is given because the text holds a NUL: 3 letters, the NUL, 4 letters and the bell
    // make 9. Both control characters are outside XML and are replaced.
    EXPECT_EQ(escapeXML(std::string("nul\0bell\x07", 9)), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD");
    EXPECT_EQ(escapeXML("\xEF\xBF\xBE"), "\xEF\xBF\xBD") << "U+FFFE is outside XML's range";
}

}  // namespace
}  // namespace qms
