// The name staff probably meant for a missing one.
#include "status/name_suggestion.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qms {
namespace {

TEST(NameSuggestion, SuggestsTheNameThatWasMeant) {
    const std::vector<std::string> names{"Clinic Advert 2.mp4", "clinic-advert-2.webm", "flu_shots.mp4", "poster.png",
                                         "welcome.mp4"};
    struct Case {
        std::string asked, suggested;
    };
    for (const Case& c : {
             Case{"CLINIC-ADVERT-2.MP4", "Clinic Advert 2.mp4"},  // case, blanks against dashes
             Case{"clinic_advert_2.mov", "Clinic Advert 2.mp4"},  // and a changed extension
             Case{"clinic-advert-2.webm", "clinic-advert-2.webm"},
             Case{"flu-shots.mp4", "flu_shots.mp4"},
             Case{"welcom.mp4", "welcome.mp4"},                   // a typo
             Case{"clinic-advert-3.mp4", "Clinic Advert 2.mp4"},  // a changed number
             Case{"posters.jpg", "poster.png"},
             Case{"holiday-hours.mp4", ""},  // nothing close
             Case{"a.mp4", ""},
             Case{std::string(5000, 'w'), ""},
         }) {
        SCOPED_TRACE(c.asked.substr(0, 40));
        EXPECT_EQ(suggestName(c.asked, names), c.suggested);
    }
    EXPECT_EQ(suggestName("advert.mp4", {}), "");
}

}  // namespace
}  // namespace qms
