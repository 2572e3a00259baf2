/*
 * Builds HXEvent values and answers questions about them. Each factory starts from a default
 * HXEvent and fills in only the fields its kind of event uses, so the rest keep their defaults.
 * window(), modifierFlagsNow() and mouseLocation() reach through the shared application to its
 * windows and window server. The two UTF-8 helpers convert between key characters and code points.
 * doubleClickInterval() reads the desktop setting on its first call and keeps that value.
 */
#include "platform/winkit/event.h"

#include "platform/winkit/application.h"
#include "platform/winkit/window.h"
#include "platform/winkit/x11_settings.h"

HXEvent HXEvent::mouseEvent(HXEventType type, HXPoint location, uint32_t flags, HXTimeInterval timestamp,
    int windowNumber, int eventNumber, int clickCount, float pressure)
{
    HXEvent e;
    e._type = type;
    e._location = location;
    e._modifierFlags = flags;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    e._eventNumber = eventNumber;
    e._clickCount = clickCount;
    e._pressure = pressure;
    // Left-button events keep the default button number 0; right-button types get 1 and
    // other-button types get 2, including their Dragged variants.
    if (type == HXRightMouseDown || type == HXRightMouseUp || type == HXRightMouseDragged)
        e._buttonNumber = 1;
    else if (type == HXOtherMouseDown || type == HXOtherMouseUp || type == HXOtherMouseDragged)
        e._buttonNumber = 2;
    return e;
}

HXEvent HXEvent::keyEvent(HXEventType type, HXPoint location, uint32_t flags, HXTimeInterval timestamp,
    int windowNumber, std::string characters, std::string charactersIgnoringModifiers, bool isARepeat, uint16_t keyCode)
{
    HXEvent e;
    e._type = type;
    e._location = location;
    e._modifierFlags = flags;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    // The strings are taken by value and moved into the event, so callers can pass temporaries
    // without an extra copy.
    e._characters = std::move(characters);
    e._charactersIgnoringModifiers = std::move(charactersIgnoringModifiers);
    e._isARepeat = isARepeat;
    e._keyCode = keyCode;
    return e;
}

HXEvent HXEvent::enterExitEvent(HXEventType type, HXPoint location, uint32_t flags, HXTimeInterval timestamp,
    int windowNumber, int trackingNumber, void* userData)
{
    HXEvent e;
    e._type = type;
    e._location = location;
    e._modifierFlags = flags;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    e._trackingNumber = trackingNumber;
    e._userData = userData;
    return e;
}

HXEvent HXEvent::otherEvent(HXEventType type, HXPoint location, uint32_t flags, HXTimeInterval timestamp,
    int windowNumber, int16_t subtype, long data1, long data2)
{
    HXEvent e;
    e._type = type;
    e._location = location;
    e._modifierFlags = flags;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    e._subtype = subtype;
    e._data1 = data1;
    e._data2 = data2;
    return e;
}

HXEvent HXEvent::scrollEvent(HXPoint location, uint32_t flags, HXTimeInterval timestamp, int windowNumber,
    double deltaX, double deltaY)
{
    HXEvent e;
    e._type = HXScrollWheel;
    e._location = location;
    e._modifierFlags = flags;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    e._deltaX = deltaX;
    e._deltaY = deltaY;
    return e;
}

HXEvent HXEvent::magnifyEvent(HXPoint location, HXTimeInterval timestamp, int windowNumber, double magnification)
{
    // Magnify, swipe and gesture events take no modifier flags, so modifierFlags() reports 0 for
    // them.
    HXEvent e;
    e._type = HXEventTypeMagnify;
    e._location = location;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    e._magnification = magnification;
    return e;
}

HXEvent HXEvent::swipeEvent(HXPoint location, HXTimeInterval timestamp, int windowNumber, double deltaX, double deltaY)
{
    HXEvent e;
    e._type = HXEventTypeSwipe;
    e._location = location;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    e._deltaX = deltaX;
    e._deltaY = deltaY;
    return e;
}

HXEvent HXEvent::gestureEvent(HXEventType type, HXPoint location, HXTimeInterval timestamp, int windowNumber,
    int16_t subtype, double deltaX, double deltaY)
{
    HXEvent e;
    e._type = type;
    e._location = location;
    e._timestamp = timestamp;
    e._windowNumber = windowNumber;
    e._subtype = subtype;
    e._deltaX = deltaX;
    e._deltaY = deltaY;
    return e;
}

std::shared_ptr<HXWindow> HXEvent::window() const
{
    // Window number 0 means the event belongs to no window. hasSharedApplication() is checked
    // first, so an event built before any application exists yields null.
    if (!_windowNumber || !HXApplication::hasSharedApplication())
        return nullptr;
    return HXApplication::sharedApplication()->windowWithWindowNumber(_windowNumber);
}

char32_t HXEvent::firstCharacterIgnoringModifiers() const
{
    const std::string& s = _charactersIgnoringModifiers;
    if (s.empty())
        return 0;
    unsigned char c = s[0];
    if (c < 0x80)
        return c;
    // The lead byte gives the count of continuation bytes, and 0x3F >> extra masks its payload
    // bits: 0x1F, 0x0F or 0x07. For "é" (C3 A9): extra = 1, cp = 0xC3 & 0x1F = 0x03, then (0x03 <<
    // 6) | 0x29 = 0xE9.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t cp = c & (0x3F >> extra);
    // The loop stops at the end of the string, so a cut-off sequence returns only the bits read so
    // far.
    for (int i = 1; i <= extra && size_t(i) < s.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

bool HXEvent::isMouseEvent() const
{
    // Scroll-wheel and gesture types count as mouse events here. HXMouseEntered and HXMouseExited
    // do not.
    switch (_type) {
    case HXLeftMouseDown:
    case HXLeftMouseUp:
    case HXRightMouseDown:
    case HXRightMouseUp:
    case HXMouseMoved:
    case HXLeftMouseDragged:
    case HXRightMouseDragged:
    case HXOtherMouseDown:
    case HXOtherMouseUp:
    case HXOtherMouseDragged:
    case HXScrollWheel:
    case HXEventTypeMagnify:
    case HXEventTypeSwipe:
    case HXEventTypeRotate:
    case HXEventTypeGesture:
    case HXEventTypeBeginGesture:
    case HXEventTypeEndGesture:
        return true;
    default:
        return false;
    }
}

// Both of these ask the window server when called, rather than reading a stored event.
uint32_t HXEvent::modifierFlagsNow()
{
    return HXApplication::sharedApplication()->windowServer().modifierFlags();
}

HXPoint HXEvent::mouseLocation() { return HXApplication::sharedApplication()->windowServer().mouseLocation(); }

std::string HXStringFromCharacter(char32_t c)
{
    std::string s;
    // Example: HXUpArrowFunctionKey 0xF700 takes the three-byte branch. It gives 0xE0 | 0xF = EF,
    // 0x80 | 0x1C = 9C and 0x80 | 0 = 80. firstCharacterIgnoringModifiers() decodes EF 9C 80 back
    // to 0xF700.
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

HXTimeInterval HXEvent::doubleClickInterval()
{
    // The static local is initialized once, so a later change to the desktop setting is not seen.
    // For example, 400 ms gives 0.4 s, while a missing value, 0 or 6000 gives 0.5 s.
    static const HXTimeInterval interval = [] {
        auto milliseconds = HXX11Settings::integer(HXX11Settings::current(), "Net/DoubleClickTime");
        // A setting beyond what anyone clicks in is no setting.
        return milliseconds && *milliseconds > 0 && *milliseconds <= 5000 ? *milliseconds / 1000.0 : 0.5;
    }();
    return interval;
}
