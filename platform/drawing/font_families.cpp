/*
 * Asks Pango's default cairo font map for its families and returns their names sorted. The lookup
 * rebuilds that list on each call and returns the first name that matches the query, ignoring
 * case.
 */
#include "platform/drawing/font_families.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <strings.h>

std::vector<std::string> HXInstalledFontFamilies()
{
    std::vector<std::string> names;
    PangoFontMap* map = pango_cairo_font_map_get_default(); // owned by Pango
    if (!map)
        return names;
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    for (int i = 0; i < count; ++i)
        if (const char* name = pango_font_family_get_name(families[i]))
            names.emplace_back(name);
    // Only the array is freed here; the family objects in it belong to the font map.
    g_free(families);
    std::sort(names.begin(), names.end());
    return names;
}

std::string HXInstalledFontFamily(const std::string& name)
{
    if (name.empty())
        return {};
    for (const auto& family : HXInstalledFontFamilies())
        if (::strcasecmp(family.c_str(), name.c_str()) == 0)
            return family;
    return {};
}
