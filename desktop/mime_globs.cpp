/*
 * Maps file extensions to MIME types, reading the text of a shared MIME database globs2 file.
 * readGlobs turns each well-formed weight:type:pattern[:flags] line into a Glob. For each
 * extension, MVPMIMETypesForExtensions then keeps the types of the heaviest matching "*.ext"
 * pattern, leaving out text and office types.
 */
#include "desktop/mime_globs.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

struct Glob {
    int weight = 0;
    std::string type;
    std::string pattern;
    bool caseSensitive = false;
};

std::string lowercase(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

std::vector<Glob> readGlobs(const std::string& globs2)
{
    std::vector<Glob> globs;
    std::istringstream in(globs2);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        auto fields = split(line, ':');
        // A line needs an all-digit weight, a type and a pattern; a line without them is skipped,
        // and the rest of the file is still read.
        if (fields.size() < 3 || fields[0].empty() || fields[1].empty()
            || !std::all_of(
                fields[0].begin(), fields[0].end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        Glob glob;
        // At most six digits are read, so even a long weight fits in an int for stoi.
        glob.weight = std::stoi(fields[0].substr(0, 6));
        glob.type = fields[1];
        glob.pattern = fields[2];
        if (fields.size() > 3) {
            // Any "cs" among the comma-separated flags makes the pattern case-sensitive.
            for (const auto& flag : split(fields[3], ','))
                glob.caseSensitive = glob.caseSensitive || flag == "cs";
        }
        globs.push_back(std::move(glob));
    }
    return globs;
}

// Office documents that share an extension with a movie (a presentation's ".sdp" is also a session
// description's): the player must not be offered for them.
bool isOfficeDocument(const std::string& type)
{
    static const char* const prefixes[] = { "application/vnd.stardivision.", "application/vnd.sun.xml.",
        "application/vnd.oasis.opendocument.", "application/vnd.ms-powerpoint",
        "application/vnd.openxmlformats" };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
        [&](const char* prefix) { return type.rfind(prefix, 0) == 0; });
}

} // namespace

std::vector<std::string> MVPMIMETypesForExtensions(
    const std::string& globs2, const std::vector<std::string>& extensions)
{
    auto globs = readGlobs(globs2);
    std::vector<std::string> types;
    for (const auto& extension : extensions) {
        if (extension.empty())
            continue;
        // Only a literal "*.ext" pattern can match; other glob forms are compared as plain text
        // and never expanded.
        std::string pattern = "*." + extension;
        int heaviest = -1;
        std::vector<std::string> found;
        for (const auto& glob : globs) {
            bool matches = glob.caseSensitive ? glob.pattern == pattern
                                              : lowercase(glob.pattern) == lowercase(pattern);
            // Excluded types are skipped before the weight test, so a heavier text or office glob
            // does not hide a lighter movie type.
            if (!matches || glob.type.rfind("text/", 0) == 0 || isOfficeDocument(glob.type)
                || glob.weight < heaviest)
                continue;
            // Every type at the heaviest weight stays. E.g. for "*.mp4", video/mp4 at weight 50
            // and audio/mp4 at weight 40 give only video/mp4.
            if (glob.weight > heaviest) {
                heaviest = glob.weight;
                found.clear();
            }
            found.push_back(glob.type);
        }
        // Types are collected across all extensions in the order first seen, with no repeats.
        for (const auto& type : found)
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
    }
    return types;
}
