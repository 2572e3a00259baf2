/*
 * Reads the desktop's XSETTINGS into a map from name to value. current opens a short-lived
 * connection, finds the owner of the default screen's settings selection, fetches that window's
 * property and hands its bytes to parse. parse walks them with Reader, a bounds-checked cursor
 * that reads unsigned integers in the property's byte order and strings padded to 4 bytes. An
 * entry that cannot be read ends the walk, and the entries read before it are kept.
 */
#include "platform/winkit/x11_settings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace {

class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, bool bigEndian)
        : _bytes(bytes)
        , _bigEndian(bigEndian)
    {
    }
    // Written so that _at + n is never formed and cannot overflow: with 12 bytes and _at 8, has(4)
    // is true and has(5) false.
    bool has(size_t n) const { return _at <= _bytes.size() && _bytes.size() - _at >= n; }
    bool skip(size_t n)
    {
        if (!has(n))
            return false;
        _at += n;
        return true;
    }
    std::optional<uint32_t> card(size_t size)
    {
        if (!has(size))
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            // The value is built most significant byte first; in little-endian data that byte is
            // the last one. The bytes 01 02 read as 0x0201 little-endian and 0x0102 big-endian.
            uint8_t byte = _bytes[_at + (_bigEndian ? i : size - 1 - i)];
            value = (value << 8) | byte;
        }
        _at += size;
        return value;
    }
    std::optional<std::string> text(size_t length)
    {
        if (!has(length))
            return std::nullopt;
        std::string value(
            _bytes.begin() + std::ptrdiff_t(_at), _bytes.begin() + std::ptrdiff_t(_at + length));
        _at += length;
        // Texts are padded to whole 32-bit units.
        if (!skip((4 - length % 4) % 4))
            return std::nullopt;
        return value;
    }

private:
    const std::vector<uint8_t>& _bytes;
    bool _bigEndian;
    size_t _at = 0;
};

} // namespace

std::optional<std::map<std::string, HXX11Setting>> HXX11Settings::parse(const std::vector<uint8_t>& bytes)
{
    // The header needs 12 bytes, so its unchecked skips and count below cannot run short. The
    // first byte gives the order, 1 meaning big-endian; any other value above 1 is rejected.
    if (bytes.size() < 12 || bytes[0] > 1)
        return std::nullopt;
    Reader in(bytes, bytes[0] == 1);
    in.skip(4); // byte order and padding
    in.skip(4); // serial
    auto count = in.card(4);
    if (!count)
        return std::nullopt;
    std::map<std::string, HXX11Setting> settings;
    // The count comes from the data, but each entry either consumes bytes or breaks, so a false
    // count ends at the bytes' end.
    for (uint32_t i = 0; i < *count; ++i) {
        auto type = in.card(1);
        // Each read runs only when the one before succeeded; any failure leaves name empty and
        // ends the walk.
        auto nameLength = (type && in.skip(1)) ? in.card(2) : std::nullopt;
        auto name = nameLength ? in.text(*nameLength) : std::nullopt;
        if (!name || !in.skip(4)) // the setting's last-change serial
            break;
        HXX11Setting setting;
        // Type 0 is a 32-bit integer read as signed, 1 a text with its own 4-byte length, and 2 a
        // colour of four 16-bit parts. An unknown type has no known size, so the walk stops.
        if (*type == 0) {
            auto value = in.card(4);
            if (!value)
                break;
            setting.value = int32_t(*value);
        } else if (*type == 1) {
            auto length = in.card(4);
            auto value = length ? in.text(*length) : std::nullopt;
            if (!value)
                break;
            setting.value = *value;
        } else if (*type == 2) {
            std::vector<uint16_t> colour;
            for (int c = 0; c < 4; ++c)
                if (auto part = in.card(2))
                    colour.push_back(uint16_t(*part));
            // Fewer than four parts means the bytes ran out.
            if (colour.size() != 4)
                break;
            setting.value = colour;
        } else {
            break;
        }
        // A name given twice keeps its later value.
        settings[*name] = setting;
    }
    // The walk's result is returned even when an entry broke it; only a bad header gives nothing.
    return settings;
}

std::map<std::string, HXX11Setting> HXX11Settings::current()
{
    const char* name = std::getenv("DISPLAY");
    // Without DISPLAY no connection is tried.
    if (!name || !*name)
        return {};
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    std::map<std::string, HXX11Setting> settings;
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    Atom selectionAtom = XInternAtom(display, selection.c_str(), False);
    Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    Window owner = XGetSelectionOwner(display, selectionAtom);
    if (owner != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // At most 1 MB of settings: more is no settings property.
        if (XGetWindowProperty(display, owner, property, 0, 256 * 1024, False, AnyPropertyType, &type,
                &format, &items, &after, &data)
                == Success
            && data && format == 8) {
            // format 8 means items counts bytes.
            std::vector<uint8_t> bytes(data, data + items);
            // Bytes that parse rejects leave the map empty.
            if (auto parsed = parse(bytes))
                settings = std::move(*parsed);
        }
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return settings;
}

std::optional<int32_t> HXX11Settings::integer(
    const std::map<std::string, HXX11Setting>& settings, const std::string& name)
{
    auto it = settings.find(name);
    // A missing name, or a text or colour under it, gives nothing.
    if (it == settings.end() || !std::holds_alternative<int32_t>(it->second.value))
        return std::nullopt;
    return std::get<int32_t>(it->second.value);
}
