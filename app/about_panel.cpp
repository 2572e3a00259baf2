#include "app/about_panel.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/property_list.h"
#include "platform/mvkit/version.h"
#include "platform/winkit/alert.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace MVPAboutPanel {

namespace {

constexpr size_t kMaximumFirstPartDigits = 9; // fits an int

// An all-zero string such as "000" gives "0", not the empty text, so a zero part still prints.
std::string number(const std::string& digits)
{
    // Leading zeros go, as an integer would print.
    auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

} // namespace

std::string versionStringFromSourceVersion(const std::string& sourceVersion)
{
    bool digitsOnly = std::all_of(
        sourceVersion.begin(), sourceVersion.end(), [](unsigned char c) { return std::isdigit(c); });
    // Five to thirteen digits pass, so the first part has between one and kMaximumFirstPartDigits
    // digits; "1234" and any string with a sign, space or dot give the empty text.
    if (!digitsOnly || sourceVersion.size() < 5 || sourceVersion.size() > 4 + kMaximumFirstPartDigits)
        return {};
    std::string a = sourceVersion.substr(0, sourceVersion.size() - 4);
    std::string b = sourceVersion.substr(sourceVersion.size() - 4, 2);
    std::string c = sourceVersion.substr(sourceVersion.size() - 2);
    if (b == "00" && c == "00")
        return number(a);
    // A zero third part is dropped only at the end, so a zero second part with a nonzero third
    // stays: "7650001" gives a="765", b="00", c="01", hence "765.0.1".
    if (c == "00")
        return number(a) + "." + number(b);
    return number(a) + "." + number(b) + "." + number(c);
}

std::string applicationVersion()
{
    auto bundle = HXBundle::mainBundle();
    // A missing plist, or a "SourceVersion" that fails the digit checks, both end in "Engineering
    // Build".
    auto plist = HXPropertyList::readFromFile(bundle->bundlePath() + "/version.plist");
    std::string version
        = plist ? versionStringFromSourceVersion((*plist)["SourceVersion"].stringValue()) : std::string();
    return version.empty() ? "Engineering Build" : version;
}

std::string creditsLine(const std::string& shortVersion, const std::string& build)
{
    std::string text = HXBundle::mainBundle()->localizedStringForKey("mvpMovaraVersion", {}, {});
    // Each value takes the first "%@" still left in the text, the short version first and the
    // build second; a template with one placeholder leaves the build out, and one with none is
    // returned unchanged.
    for (const std::string& value : { shortVersion, build })
        if (auto at = text.find("%@"); at != std::string::npos)
            text.replace(at, 2, value);
    return text;
}

std::string informativeText()
{
    return "Version " + applicationVersion() + "\n"
        + creditsLine(MVKitShortVersionString(), MVKitBuildVersion()) + "\n"
        + HXBundle::mainBundle()->localizedStringForKey("mvpCopyright");
}

void orderFrontAboutPanel()
{
    auto alert = std::make_shared<HXAlert>();
    alert->setAlertStyle(HXInformationalAlertStyle);
    alert->setMessageText("Movara Player");
    alert->setInformativeText(informativeText());
    alert->addButtonWithTitle("OK");
    alert->runModal();
}

} // namespace MVPAboutPanel
