#include "platform/basekit/locale.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// The user's languages come from the environment as gettext reads it: LANGUAGE's list first (only under a
// locale other than C), then the locale of LC_ALL, LC_MESSAGES or LANG, the first one set.
TEST(LocaleTest, TheUsersLanguagesFollowTheEnvironment)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        std::vector<std::string> languages;
    };
    const Case cases[] = {
        { "", "", "fr_FR.UTF-8", "", { "fr" } }, { "", "", "pt_BR.UTF-8@euro", "", { "pt" } },
        { "", "", "en_GB.UTF-8", "de:fr_BE:de", { "de", "fr", "en" } },
        { "", "sv_SE", "en_US", "", { "sv" } }, { "it_IT", "sv_SE", "en_US", "", { "it" } },
        { "", "", "C.UTF-8", "fr", {} }, { "", "", "POSIX", "", {} }, { "", "", "", "", {} },
        { "", "", "ast_ES", "", { "ast" } }, { "", "", "x1_Y", "", {} }, // no language a code can be
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcMessages + "|" + c.lang + "|" + c.language);
        movara::test::EnvironmentGuard environment;
        environment.set("LC_ALL", c.lcAll);
        environment.set("LC_MESSAGES", c.lcMessages);
        environment.set("LANG", c.lang);
        environment.set("LANGUAGE", c.language);
        EXPECT_EQ(HXLocale::preferredLanguages(), c.languages);
    }
}

TEST(LocaleTest, LanguagesHaveOneTerminologyCodeWhicheverWayTheyAreWritten)
{
    const std::pair<const char*, const char*> cases[] = {
        { "fr", "fra" },
        { "fre", "fra" },
        { "fra", "fra" },
        { "FR", "fra" },
        { "de_CH", "deu" },
        { "ger", "deu" },
        { "zh", "zho" },
        { "chi", "zho" },
        { "en", "eng" },
        { "ast", "ast" },
        { "", "" },
        { "C", "" },
        { "f", "" },
        { "fren", "" },
        { "1a", "" },
    };
    for (const auto& [written, code] : cases)
        EXPECT_EQ(HXLocale::ISO639TerminologyCode(written), code) << written;
}

} // namespace
