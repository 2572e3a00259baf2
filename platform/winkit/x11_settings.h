#pragma once
// HXX11Settings: the desktop's settings as the X server's settings manager publishes them (the XSETTINGS
// protocol: the owner of the selection "_XSETTINGS_S<screen>" keeps them in its window's property
// "_XSETTINGS_SETTINGS"). The desktop's settings daemon, or any session tool that speaks it, owns it; without
// an owner there are no settings.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct HXX11Setting {
    std::variant<int32_t, std::string, std::vector<uint16_t>> value; // integer, text or colour (r, g, b, a)
};

class HXX11Settings {
public:
    // The settings in the property's bytes; nothing for bytes that are not such a property (cut short, a
    // length past the end). Entries after a damaged one are not read.
    static std::optional<std::map<std::string, HXX11Setting>> parse(const std::vector<uint8_t>& bytes);
    // The settings the manager of the default screen of the display named by DISPLAY publishes now; empty
    // without a display or a manager.
    static std::map<std::string, HXX11Setting> current();
    // The integer setting `name` of `settings`.
    static std::optional<int32_t> integer(
        const std::map<std::string, HXX11Setting>& settings, const std::string& name);
};
