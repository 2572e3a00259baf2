#include "platform/winkit/help_manager.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/url.h"
#include "platform/basekit/workspace.h"

#include <filesystem>

HXHelpManager& HXHelpManager::sharedHelpManager()
{
    static HXHelpManager manager;
    return manager;
}

std::string HXHelpManager::helpURL(
    const std::string& anchor, const std::string& book, const std::shared_ptr<HXBundle>& inBundle) const
{
    // With no bundle given and no main bundle, the result is an empty URL.
    auto bundle = inBundle ? inBundle : HXBundle::mainBundle();
    if (!bundle)
        return {};
    std::string name = book;
    // The book name comes from the argument, then the bundle's information key, then "Help".
    if (name.empty())
        name = bundle->objectForInfoDictionaryKey(kHFBundleHelpBookNameKey).stringValue();
    if (name.empty())
        name = "Help";
    // The book's name is a folder of the resources, never a path out of them.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    // For example, resources "/app/Resources" and book "Help" check
    // "/app/Resources/Help/index.html"; a missing file, a directory or a filesystem error
    // (reported through `error`, not thrown) all give an empty URL.
    std::filesystem::path page = std::filesystem::path(bundle->resourcePath()) / name / "index.html";
    std::error_code error;
    if (!std::filesystem::is_regular_file(page, error))
        return {};
    std::string url = HXURL::fileURLWithPath(page.string()).absoluteString();
    if (!anchor.empty())
        url += "#" + anchor;
    return url;
}

bool HXHelpManager::openHelpAnchor(
    const std::string& anchor, const std::string& book, const std::shared_ptr<HXBundle>& bundle)
{
    std::string url = helpURL(anchor, book, bundle);
    if (url.empty())
        return false;
    // A set opener takes the place of the workspace, and its result is returned as it is.
    return _opener ? _opener(url) : HXWorkspace::sharedWorkspace().openURL(url);
}
