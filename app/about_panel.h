#pragma once
// The About panel: the program's version, the media layer's version and the copyright.
#include <string>

namespace MVPAboutPanel {

// The version shown for a "SourceVersion" digit string: the last two digits are the third part, the two
// before them the second, all before those the first ("7650200" -> "765.2", "7650000" -> "765",
// "7650201" -> "765.2.1"). A value that is not a digit string with at least one digit before the last four
// gives the empty text (the version is unknown).
std::string versionStringFromSourceVersion(const std::string& sourceVersion);

// "SourceVersion" of the main bundle's version.plist, formatted; "Engineering Build" without one.
std::string applicationVersion();

// The credits line: "mvpMovaraVersion" filled with the media layer's short version and build.
std::string creditsLine(const std::string& shortVersion, const std::string& build);
// What the panel says under the program's name: the version, the credits line and the copyright.
std::string informativeText();

// Shows the panel (modal).
void orderFrontAboutPanel();

} // namespace MVPAboutPanel
