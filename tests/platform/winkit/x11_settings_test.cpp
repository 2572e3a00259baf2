// The desktop's settings as its settings manager publishes them on X: the property's bytes read back
// into names and values, whichever byte order the manager wrote.
#include "platform/winkit/x11_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The bytes of a settings property, in little- or big-endian order as the manager chooses.
class SettingsBytes {
public:
    // Starts the 12-byte header: an order byte padded to four, a serial of 7, and a count of 0
    // that header() writes again in place as settings are added.
    explicit SettingsBytes(bool bigEndian)
        : _big(bigEndian)
    {
        // The first byte names the order, 1 for big-endian and 0 for little; the three zeros keep
        // what follows on a four-byte boundary.
        _bytes = { uint8_t(bigEndian ? 1 : 0), 0, 0, 0 };
        card(7, 4); // serial
        card(0, 4); // count, filled in as settings are added
    }
    // An integer setting is a header followed by the value's 32 bits; a negative value goes
    // through its two's-complement form, so -1 is written as four 0xFF bytes and must come back as
    // -1.
    SettingsBytes& integer(const std::string& name, int32_t value)
    {
        header(0, name);
        card(uint32_t(value), 4);
        return *this;
    }
    // A text setting is a header, a four-byte length and the characters padded with zeros to a
    // multiple of four, so "Adwaita" takes 4 + 8 bytes after its header.
    SettingsBytes& text(const std::string& name, const std::string& value)
    {
        header(1, name);
        card(uint32_t(value.size()), 4);
        padded(value);
        return *this;
    }
    // A colour setting is a header followed by two bytes per component, eight bytes for the four
    // given in the test.
    SettingsBytes& colour(const std::string& name, std::vector<uint16_t> rgba)
    {
        header(2, name);
        for (uint16_t c : rgba)
            card(c, 2);
        return *this;
    }
    std::vector<uint8_t> bytes() const { return _bytes; }

private:
    // Every setting begins here, so this is where the count at offsets 8 to 11 is raised and
    // written again in the chosen order; a second big-endian setting sets them to 0 0 0 2. Then
    // come the type, a zero byte, the name's two-byte length, the padded name and a four-byte
    // last-change serial.
    void header(uint8_t type, const std::string& name)
    {
        ++_count;
        for (int i = 0; i < 4; ++i)
            _bytes[8 + size_t(i)] = uint8_t(_big ? _count >> (24 - 8 * i) : _count >> (8 * i));
        _bytes.push_back(type);
        _bytes.push_back(0);
        card(uint32_t(name.size()), 2);
        padded(name);
        card(3, 4); // last change
    }
    // Appends the low size bytes of value, most significant first when big-endian: card(0x0102, 2)
    // gives 01 02 big and 02 01 little.
    void card(uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            _bytes.push_back(uint8_t(_big ? value >> (8 * (size - 1 - i)) : value >> (8 * i)));
    }
    // Padding goes by the whole buffer's length, which lines up with the text only because every
    // field before a text ends on a four-byte boundary.
    void padded(const std::string& text)
    {
        _bytes.insert(_bytes.end(), text.begin(), text.end());
        while (_bytes.size() % 4)
            _bytes.push_back(0);
    }
    bool _big;
    uint32_t _count = 0;
    std::vector<uint8_t> _bytes;
};

TEST(X11SettingsTest, SettingsAreReadInEitherByteOrder)
{
    // Both orders build the same four settings, so every expectation below must hold twice.
    for (bool big : { false, true }) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        auto bytes = SettingsBytes(big)
                         .integer("Net/DoubleClickTime", 250)
                         .text("Net/ThemeName", "Adwaita")
                         .colour("Gtk/Colour", { 1, 2, 3, 65535 })
                         .integer("Net/CursorBlink", -1)
                         .bytes();
        auto settings = HXX11Settings::parse(bytes);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->size(), 4u);
        EXPECT_EQ(HXX11Settings::integer(*settings, "Net/DoubleClickTime"), 250);
        EXPECT_EQ(HXX11Settings::integer(*settings, "Net/CursorBlink"), -1);
        // std::get throws if the value holds another alternative, so this also checks the
        // setting's type.
        EXPECT_EQ(std::get<std::string>(settings->at("Net/ThemeName").value), "Adwaita");
        EXPECT_EQ(std::get<std::vector<uint16_t>>(settings->at("Gtk/Colour").value),
            (std::vector<uint16_t> { 1, 2, 3, 65535 }));
        // integer() gives nothing both for a setting of another type and for an absent name.
        EXPECT_FALSE(HXX11Settings::integer(*settings, "Net/ThemeName")) << "a text is no integer";
        EXPECT_FALSE(HXX11Settings::integer(*settings, "Net/Missing"));
    }
}

TEST(X11SettingsTest, DamagedPropertiesGiveWhatCameBeforeTheDamage)
{
    // Laid out as the 12-byte header, A at 12 to 28, B at 28 to 48 and C at 48 to 64; the cuts
    // below count from these offsets, so cut(36) ends inside B's header and 62 inside C's value.
    auto whole = SettingsBytes(false).integer("A", 1).text("B", "text").integer("C", 3).bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<size_t> settings; // read; nothing: no property at all
    };
    auto cut = [&](size_t keep) { return std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep)); };
    auto badOrder = whole;
    // Neither 0 nor 1, so no byte order can be chosen and the whole property is refused.
    badOrder[0] = 7;
    auto longText = whole;
    longText[40] = 0xFF; // B's text length: after the header (12), A (16) and B's own header (12)
    const Case cases[] = {
        { "whole", whole, 3 },
        { "too short for a header", cut(8), std::nullopt },
        { "no byte order", badOrder, std::nullopt },
        { "cut inside the second setting", cut(36), 1 },
        { "cut inside the third setting", cut(whole.size() - 2), 2 },
        { "a length past the end", longText, 1 },
        { "no settings", cut(12), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = HXX11Settings::parse(c.bytes);
        // Presence is compared first so that a property expected to be refused never reaches the
        // size check.
        ASSERT_EQ(settings.has_value(), c.settings.has_value());
        if (settings) {
            EXPECT_EQ(settings->size(), *c.settings);
        }
    }
}

} // namespace
