/*
 * Pairs the screen list's display numbers with X RandR outputs and keeps, for each services
 * object, a record of which output name each number has shown. outputsOfScreens runs the matcher
 * with the previous names from _lastSeen, then records the result in _lastSeen and _shown, so
 * every public query also updates that record. Mirroring compares the origins of the matched
 * outputs. Aliases search _shown for numbers that no longer show the current monitor.
 * monitorOfDisplay reports the matched name.
 */
#include "fullscreen/x11_display_services.h"

#include <algorithm>

std::map<uint32_t, HXX11Output> FSMatchScreensToOutputs(const std::vector<HXScreen>& screens,
    const std::vector<HXX11Output>& outputs, const std::map<uint32_t, std::string>& lastSeen)
{
    std::map<uint32_t, HXX11Output> matched;
    if (screens.empty() || outputs.empty())
        return matched;
    // SDL turns the X screen upside down around the first display's bottom edge.
    const double top = HXMaxY(outputs.front().frame);
    // Each output is matched at most once across both passes.
    std::vector<bool> used(outputs.size(), false);
    for (const auto& screen : screens) {
        HXRect f = screen.frame();
        // With a first output at X (0,0,1920,1080), top is 1080, and a screen at global
        // (1920,56,1280,1024) maps to X (1920,0,1280,1024).
        HXRect inX = HXMakeRect(f.origin.x, top - HXMaxY(f), f.size.width, f.size.height);
        for (size_t i = 0; i < outputs.size(); ++i) {
            // The frames must be equal in both place and size, and the first unused equal output
            // wins.
            if (!used[i] && outputs[i].frame == inX) {
                used[i] = true;
                matched[screen.screenNumber()] = outputs[i];
                break;
            }
        }
    }
    // The second pass only covers screens left unmatched by frame. Each takes the output whose
    // name its number last showed, if no screen has taken it yet.
    for (const auto& screen : screens) {
        auto seen = lastSeen.find(screen.screenNumber());
        if (matched.count(screen.screenNumber()) || seen == lastSeen.end())
            continue;
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!used[i] && outputs[i].name == seen->second) {
                used[i] = true;
                matched[screen.screenNumber()] = outputs[i];
                break;
            }
        }
    }
    return matched;
}

std::optional<uint32_t> FSMirroredDisplay(
    uint32_t display, const std::vector<HXScreen>& screens, const std::map<uint32_t, HXX11Output>& outputs)
{
    auto mine = outputs.find(display);
    if (mine == outputs.end())
        return std::nullopt;
    for (const auto& screen : screens) {
        if (screen.screenNumber() == display)
            return std::nullopt;
        auto other = outputs.find(screen.screenNumber());
        if (other != outputs.end() && other->second.frame.origin == mine->second.frame.origin)
            return screen.screenNumber();
    }
    return std::nullopt;
}

FSX11DisplayServices::FSX11DisplayServices(std::unique_ptr<HXX11Displays> displays)
    : _displays(std::move(displays))
{
}

std::map<uint32_t, HXX11Output> FSX11DisplayServices::outputsOfScreens()
{
    // History entries are only added or overwritten, never erased, so a number that went away
    // keeps its last name and every name it showed.
    auto matched = FSMatchScreensToOutputs(HXScreen::screens(), _displays->outputs(), _lastSeen);
    for (const auto& [number, output] : matched) {
        _lastSeen[number] = output.name;
        _shown[number].insert(output.name);
    }
    return matched;
}

std::optional<uint32_t> FSX11DisplayServices::mirroredDisplay(uint32_t display)
{
    return FSMirroredDisplay(display, HXScreen::screens(), outputsOfScreens());
}

std::vector<uint32_t> FSX11DisplayServices::aliasList(uint32_t display)
{
    return FSDisplayAliases(display, outputsOfScreens(), _shown);
}

std::vector<uint32_t> FSDisplayAliases(uint32_t display, const std::map<uint32_t, HXX11Output>& outputs,
    const std::map<uint32_t, std::set<std::string>>& shown)
{
    std::vector<uint32_t> aliases;
    auto showing = outputs.find(display);
    // A display with no match, or one whose output has an empty name, has no aliases.
    if (showing == outputs.end() || showing->second.name.empty())
        return aliases;
    const std::string& monitor = showing->second.name;
    // For example, number 2 showed output "A" and is now gone while 3 shows "A". Then _shown[2]
    // holds "A" and outputs has no 2, so aliasList(3) gives [2].
    for (const auto& [number, monitors] : shown) {
        if (number == display || !monitors.count(monitor))
            continue;
        // A number that still shows the monitor is no stand-in: it is that display.
        auto now = outputs.find(number);
        if (now == outputs.end() || now->second.name != monitor)
            aliases.push_back(number);
    }
    return aliases;
}

std::optional<std::string> FSX11DisplayServices::monitorOfDisplay(uint32_t display)
{
    auto outputs = outputsOfScreens();
    auto it = outputs.find(display);
    // An empty output name counts as no monitor.
    if (it == outputs.end() || it->second.name.empty())
        return std::nullopt;
    return it->second.name;
}
