/*
 * Converts between the player's values and script values. Times are clamped and held within the
 * movie. Points, sizes, rectangles and colours become typed data records, packed with memcpy in
 * host byte order. They are read back from such records, or from lists whose items are coerced one
 * by one through the shared coercion handler. Four-character codes travel as integers typed
 * "code", and readers answer nothing, or black, for a malformed value.
 */
#include "scripting/script_values.h"

#include "platform/basekit/scripting_coercion.h"
#include "platform/mvkit/movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MVPScriptValues {

int64_t timeValue(const MVMovie& movie, MVTime time)
{
    // Any time MVTimeIsNumeric rejects answers 0; otherwise the time is rescaled to the movie's
    // scale and its value taken.
    if (!MVTimeIsNumeric(time))
        return 0;
    return MVTimeInScale(time, movie.timeScale()).timeValue;
}

MVTime timeFromValue(const MVMovie& movie, int64_t value)
{
    // Clamped as scriptTime does, so a script's 2^60 becomes 2^46 units before it meets the
    // movie's scale.
    return MVMakeTime(std::clamp(value, -kLongestScriptTime, kLongestScriptTime), movie.timeScale());
}

bool mayGrowBy(const MVMovie& movie, int64_t added)
{
    // Written as a subtraction so that duration plus added is never formed: with a duration of
    // 2^46 − 10, adding 10 passes and adding 11 fails.
    return added <= kLongestScriptTime && movie.durationValue() <= kLongestScriptTime - added;
}

int64_t timeDifference(int64_t later, int64_t earlier)
{
    int64_t difference = 0;
    // __builtin_sub_overflow reports when the exact difference does not fit; the answer then
    // saturates toward its sign, so INT64_MAX minus −1 gives INT64_MAX.
    if (__builtin_sub_overflow(later, earlier, &difference))
        return later > earlier ? INT64_MAX : INT64_MIN;
    return difference;
}

int64_t timeWithin(const MVMovie& movie, int64_t time)
{
    // Negative times become 0, and a movie without a duration has no upper bound: −5 gives 0, and
    // 900 in a 600-unit movie gives 600.
    time = std::max<int64_t>(time, 0);
    return movie.hasDuration() ? std::min(time, movie.durationValue()) : time;
}

void selectWithin(MVMovie& movie, int64_t start, int64_t end)
{
    // Ordering before clamping keeps a ≤ b, so the duration b − a is never negative: start 700 and
    // end −20 in a 600-unit movie select 0 to 600.
    int64_t a = timeWithin(movie, std::min(start, end)), b = timeWithin(movie, std::max(start, end));
    movie.setSelection(MVMakeTimeRange(timeFromValue(movie, a), timeFromValue(movie, b - a)));
}

int16_t int16Truncating(double value)
{
    // NaN has no order for clamp to use, so it becomes 0.
    if (std::isnan(value))
        return 0;
    // Truncated toward zero, then held: −2.7 gives −2, 40000 gives 32767, and infinities land on
    // the bounds.
    return int16_t(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

HXPropertyList record(double vertical, double horizontal)
{
    // The raw int16 values are copied, so the record is in host byte order with the vertical value
    // in the first two bytes.
    int16_t v[2] = { int16Truncating(vertical), int16Truncating(horizontal) };
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), v, 4);
    return HXPropertyList(HXData(std::move(bytes)));
}

HXScriptValue pointValue(double vertical, double horizontal)
{
    return HXScriptValue::typed(record(vertical, horizontal), "point");
}

HXScriptValue sizeValue(double height, double width)
{
    return HXScriptValue::typed(record(height, width), "size");
}

HXScriptValue rectangleValue(int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    int16_t v[4] = { top, left, bottom, right };
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), v, 8);
    return HXScriptValue::typed(HXPropertyList(HXData(std::move(bytes))), "rectangle");
}

std::optional<std::pair<int16_t, int16_t>> pointFromValue(const HXScriptValue& value)
{
    // A data value must be exactly four bytes; one of another size answers nothing rather than
    // falling back to the list reading.
    if (value.isPropertyList() && value.propertyList().isData()) {
        const auto& bytes = value.propertyList().dataValue().bytes;
        if (bytes.size() != 4)
            return std::nullopt;
        int16_t v[2];
        std::memcpy(v, bytes.data(), 4);
        return std::pair { v[0], v[1] };
    }
    auto list = HXScriptCoercionHandler::sharedCoercionHandler().coerce(value, "list");
    // Otherwise the value is coerced to a list of exactly two items, each coerced to a real and
    // truncated: {10.9, −3.2} gives (10, −3).
    if (!list || list->list().size() != 2)
        return std::nullopt;
    int16_t v[2];
    for (size_t i = 0; i < 2; ++i) {
        auto n = HXScriptCoercionHandler::sharedCoercionHandler().coerce(list->list()[i], "real");
        if (!n)
            return std::nullopt;
        v[i] = int16Truncating(n->propertyList().realValue());
    }
    return std::pair { v[0], v[1] };
}

HXPropertyList colorRecord(const HXColor& color)
{
    HXColor rgb = color.colorUsingSpace(HXColor::Space::CalibratedRGB);
    uint16_t c[3];
    double components[3] = { rgb.redComponent(), rgb.greenComponent(), rgb.blueComponent() };
    for (int i = 0; i < 3; ++i)
        c[i] = uint16_t(std::clamp(components[i], 0.0, 1.0) * 65535);
    std::vector<uint8_t> bytes(6);
    std::memcpy(bytes.data(), c, 6);
    return HXPropertyList(HXData(std::move(bytes)));
}

HXScriptValue colorValue(const HXColor& color)
{
    return HXScriptValue::typed(colorRecord(color), "color");
}

HXScriptValue colorValue(const std::array<uint16_t, 3>& rgb)
{
    std::vector<uint8_t> bytes(6);
    std::memcpy(bytes.data(), rgb.data(), 6);
    return HXScriptValue::typed(HXPropertyList(HXData(std::move(bytes))), "color");
}

std::optional<std::array<uint16_t, 3>> rgbFromValue(const HXScriptValue& value)
{
    std::array<uint16_t, 3> rgb {};
    if (value.isPropertyList() && value.propertyList().isData()) {
        // A colour as it was read: the record itself.
        const auto& bytes = value.propertyList().dataValue().bytes;
        if (bytes.size() != 6)
            return std::nullopt;
        std::memcpy(rgb.data(), bytes.data(), 6);
        return rgb;
    }
    HXScriptValue::List items;
    if (value.isList())
        items = value.list();
    else if (value.isPropertyList() && value.propertyList().isArray())
        for (const auto& e : value.propertyList().arrayValue())
            items.emplace_back(e);
    if (items.size() != 3)
        return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        auto n = HXScriptCoercionHandler::sharedCoercionHandler().coerce(items[i], "integer");
        if (!n)
            return std::nullopt;
        // The cast keeps the low 16 bits: 65536 gives 0, and −1 gives 65535.
        rgb[i] = uint16_t(n->propertyList().integerValue());
    }
    return rgb;
}

HXColor colorFromValue(const HXScriptValue& value)
{
    // Any value rgbFromValue refuses becomes all zeros, which is opaque black.
    auto rgb = rgbFromValue(value).value_or(std::array<uint16_t, 3> {});
    return HXColor::colorWithCalibratedRed(rgb[0] / 65535.0, rgb[1] / 65535.0, rgb[2] / 65535.0, 1);
}

uint32_t fourCC(const char (&text)[5])
{
    // Each character goes through uint8_t so that one above 127 is not sign-extended into the
    // higher bytes; the first lands highest, so "ABCD" gives 0x41424344.
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16)
        | (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

HXScriptValue code(const char (&text)[5])
{
    return codeValue(fourCC(text));
}

HXScriptValue codeValue(uint32_t code)
{
    return HXScriptValue::typed(HXPropertyList(int64_t(code)), "code");
}

std::optional<uint32_t> codeFromValue(const HXScriptValue& value)
{
    auto c = HXScriptCoercionHandler::sharedCoercionHandler().coerce(value, "code");
    if (!c || !c->isPropertyList())
        return std::nullopt;
    // Whatever integer the coercion yields keeps only its low 32 bits.
    return uint32_t(c->propertyList().integerValue());
}

} // namespace MVPScriptValues
