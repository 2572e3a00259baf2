/*
 * Builds and reads locale identifiers: it joins components, maps classic numeric language codes
 * through two fixed tables, asks ICU for ISO 639-2 codes and display names, and reads the user's
 * languages from the POSIX locale variables. ICU takes NUL-terminated identifiers, so identifiers
 * with an embedded NUL are refused before they reach it. languageOfLocaleName is the shared
 * parser: preferredLanguages runs it over each environment value, and ISO639TerminologyCode runs
 * it over its argument. No state is kept between calls.
 */
#include "platform/basekit/locale.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// The classic language codes that name a language, by number. The gap between 94 and 128 is unused.
constexpr std::array<std::string_view, 95> kLanguagesFrom0 = { "en", "fr", "de", "it", "nl", "sv", "es", "da",
    "pt", "nb", "he", "ja", "ar", "fi", "el", "is", "mt", "tr", "hr", "zh_Hant", "ur", "hi", "th", "ko", "lt",
    "pl", "hu", "et", "lv", "se", "fo", "fa", "ru", "zh_Hans", "nl_BE", "ga", "sq", "ro", "cs", "sk", "sl",
    "yi", "sr", "mk", "bg", "uk", "be", "uz", "kk", "az_Cyrl", "az_Arab", "hy", "ka", "ro_MD", "ky", "tg",
    "tk", "mn_Mong", "mn_Cyrl", "ps", "ku", "ks", "sd", "bo", "ne", "sa", "mr", "bn", "as", "gu", "pa", "or",
    "ml", "kn", "ta", "te", "si", "my", "km", "lo", "vi", "id", "fil", "ms", "ms_Arab", "am", "ti", "om",
    "so", "sw", "rw", "rn", "ny", "mg", "eo" };
// Indexed by code minus 128: 128 gives "cy", and 151 gives "nn", the last entry.
constexpr std::array<std::string_view, 24> kLanguagesFrom128
    = { "cy", "eu", "ca", "la", "qu", "gn", "ay", "tt", "ug", "dz", "jv", "su", "gl", "af", "br", "iu", "gd",
          "gv", "ga", "to", "grc", "kl", "az_Latn", "nn" };

// Each UTF-16 unit needs at most three UTF-8 bytes, plus one for the terminator ICU may write, so
// a 5-unit name gets a 16-byte buffer that is then trimmed to what was written. A failed
// conversion gives an empty string, which displayNameForIdentifier treats as no name.
std::string toUTF8(const UChar* text, int32_t length)
{
    std::string out(size_t(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &written, text, length, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(size_t(written));
    return out;
}

} // namespace

std::string HXLocale::localeIdentifierFromComponents(const std::map<std::string, std::string>& components)
{
    // A missing key reads as empty, so absent and empty components are treated alike.
    auto value = [&components](const char* key) {
        auto it = components.find(key);
        return it == components.end() ? std::string() : it->second;
    };
    std::string identifier = value(HXLocaleLanguageCode);
    if (identifier.empty())
        return {};
    // Components are appended in language, script, country order: {zh, Hant, TW} gives
    // "zh_Hant_TW", and a country without a script gives "fr_CA".
    if (auto script = value(HXLocaleScriptCode); !script.empty())
        identifier += "_" + script;
    if (auto country = value(HXLocaleCountryCode); !country.empty())
        identifier += "_" + country;
    return identifier;
}

std::optional<std::string> HXLocale::canonicalLocaleIdentifierFromLanguageCode(int languageCode, int region)
{
    (void)region; // Every region of a language gives the same identifier here: no country is implied.
    // Codes 0 through 94 index the first table directly, so 1 gives "fr". Negative codes and 95
    // through 127 fall through to nullopt.
    if (languageCode >= 0 && size_t(languageCode) < kLanguagesFrom0.size())
        return std::string(kLanguagesFrom0[size_t(languageCode)]);
    if (languageCode >= 128 && size_t(languageCode - 128) < kLanguagesFrom128.size())
        return std::string(kLanguagesFrom128[size_t(languageCode - 128)]);
    return std::nullopt;
}

std::optional<std::string> HXLocale::ISO3LanguageCodeForIdentifier(const std::string& identifier)
{
    // c_str() would cut the identifier at an embedded NUL, and ICU would then look up only the
    // prefix.
    if (identifier.empty() || identifier.find('\0') != std::string::npos)
        return std::nullopt;
    std::string code = uloc_getISO3Language(identifier.c_str());
    // ICU gives an empty string rather than an error for a language it does not know, so this
    // length check is what catches failure.
    if (code.size() != 3)
        return std::nullopt;
    return code;
}

std::optional<std::string> HXLocale::displayNameForIdentifier(const std::string& identifier)
{
    if (identifier.empty() || identifier.find('\0') != std::string::npos)
        return std::nullopt;
    // The language is checked first: an identifier without one, or with ICU's "und", gets no name.
    std::array<char, 16> language {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(identifier.c_str(), language.data(), int32_t(language.size()), &status);
    if (U_FAILURE(status) || language[0] == '\0' || std::string_view(language.data()) == "und")
        return std::nullopt;
    // ICU answers the code itself, with a warning, for a language it has no name for.
    std::array<UChar, 256> name {};
    status = U_ZERO_ERROR;
    int32_t length
        = uloc_getDisplayLanguage(identifier.c_str(), nullptr, name.data(), int32_t(name.size()), &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    status = U_ZERO_ERROR;
    length = uloc_getDisplayName(identifier.c_str(), nullptr, name.data(), int32_t(name.size()), &status);
    if (U_FAILURE(status) || length <= 0)
        return std::nullopt;
    // The length is clamped so toUTF8 never reads past the buffer.
    std::string text = toUTF8(name.data(), std::min<int32_t>(length, int32_t(name.size())));
    if (text.empty())
        return std::nullopt;
    return text;
}

namespace {

// The language part of a POSIX locale name ("pt_BR.UTF-8@euro" gives "pt"); empty for C and POSIX.
std::string languageOfLocaleName(const std::string& name)
{
    size_t end = name.find_first_of("_.@-");
    std::string language = name.substr(0, end);
    std::transform(language.begin(), language.end(), language.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    // Only two or three letters pass, so an unset variable, "C", "POSIX" and "C.UTF-8" all give
    // empty.
    if (language == "c" || language == "posix" || language.size() < 2 || language.size() > 3
        || !std::all_of(language.begin(), language.end(), [](unsigned char c) { return std::isalpha(c); }))
        return {};
    return language;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::vector<std::string> HXLocale::preferredLanguages()
{
    std::string locale = environment("LC_ALL");
    if (locale.empty())
        locale = environment("LC_MESSAGES");
    if (locale.empty())
        locale = environment("LANG");
    std::string localeLanguage = languageOfLocaleName(locale);
    std::vector<std::string> languages;
    auto add = [&languages](const std::string& language) {
        if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(language);
    };
    // LANGUAGE counts only when the locale names a language. Its colon-separated entries are
    // parsed like locale names, so LANG=fr_CA.UTF-8 with LANGUAGE=de:fr_FR:en gives de, fr, en,
    // and the locale's fr is not repeated. Empty entries add nothing.
    if (!localeLanguage.empty()) {
        std::string list = environment("LANGUAGE");
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            add(languageOfLocaleName(list.substr(start, end - start)));
            start = end + 1;
        }
    }
    add(localeLanguage);
    return languages;
}

std::string HXLocale::ISO639TerminologyCode(const std::string& text)
{
    std::string language = languageOfLocaleName(text);
    if (language.empty())
        return {};
    // A two-letter code is taken as ISO 639-1, and ICU supplies its three-letter form.
    if (language.size() == 2) {
        const char* code = uloc_getISO3Language(language.c_str());
        return code && std::string_view(code).size() == 3 ? std::string(code) : std::string();
    }
    // The bibliographic codes that differ from the terminology ones.
    static const std::array<std::pair<std::string_view, std::string_view>, 20> bibliographic { {
        { "alb", "sqi" },
        { "arm", "hye" },
        { "baq", "eus" },
        { "bur", "mya" },
        { "chi", "zho" },
        { "cze", "ces" },
        { "dut", "nld" },
        { "fre", "fra" },
        { "geo", "kat" },
        { "ger", "deu" },
        { "gre", "ell" },
        { "ice", "isl" },
        { "mac", "mkd" },
        { "mao", "mri" },
        { "may", "msa" },
        { "per", "fas" },
        { "rum", "ron" },
        { "slo", "slk" },
        { "tib", "bod" },
        { "wel", "cym" },
    } };
    // A three-letter code is looked up as a bibliographic code, so "fre" gives "fra". Any other
    // three-letter code is returned lowercased as it came.
    for (const auto& [b, t] : bibliographic)
        if (language == b)
            return std::string(t);
    return language;
}
