#pragma once
// The font families installed on the machine, as Pango and fontconfig list them. Unlike HXFont, which
// gives a face for any name (fontconfig substitutes one), this tells whether a family is really there.
#include <string>
#include <vector>

// The installed families' names, sorted.
std::vector<std::string> HXInstalledFontFamilies();
// The installed family `name` stands for, compared ignoring case, as the family names itself; "" when
// none is installed.
std::string HXInstalledFontFamily(const std::string& name);
