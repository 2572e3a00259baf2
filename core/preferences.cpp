/*
 * Keeps the player's preferences in the user defaults store and prepares them the first time it is
 * used. Construction does five things in turn: it writes each missing default, picks a machine
 * class from the media keys, reads the capture format list named after that class, turns an old
 * numeric capture choice into an identifier, and makes sure the stored identifier names a format
 * in that list. The stores, bundle resources, screens and media keys all come through the
 * Environment, so another Environment can stand in for them. A change is announced with
 * kPreferenceChangedNotification, which names the key; notifications raised during construction
 * wait until the shared instance exists.
 */
#include "core/preferences.h"

#include "platform/mvkit/media_keys.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/color.h"
#include "platform/mvkit/media_keys.h"
#include "platform/winkit/screen.h"

namespace {

// The machine class when nothing says otherwise. The processor-family readings that tell older machine
// classes apart do not exist on this system.
constexpr const char* kDefaultMachineClass = "Core2";

constexpr const char* kOverrideCaptureFormatMediaKey = "MVPlayerOverrideCaptureFormat";
constexpr const char* kOverridingCaptureFormatIdentifierMediaKey
    = "MVPlayerOverridingCaptureFormatIdentifier";

// An Identifier that is not a string counts as absent, so callers only need to test the answer for
// null.
HXPropertyList identifierOf(const HXPropertyList& entry)
{
    const HXPropertyList& identifier = entry["Identifier"];
    return identifier.isString() ? identifier : HXPropertyList();
}

} // namespace

// The stores are taken now, but the function hooks look up the bundle, the screens and the media
// keys only when they are called.
MVPPreferences::Environment MVPPreferences::standardEnvironment()
{
    Environment environment;
    environment.userDefaults = &HXUserDefaults::standardUserDefaults();
    environment.notificationCenter = &HXNotificationCenter::defaultCenter();
    environment.pathForResource = [](const std::string& name, const std::string& type) {
        auto bundle = HXBundle::mainBundle();
        return bundle ? bundle->pathForResource(name, type) : std::string();
    };
    environment.blackColorData = [] { return HXColor::blackColor().archivedData(); };
    // Answers the number of the first listed screen, or nothing when no screen is listed.
    environment.firstScreenNumber = []() -> std::optional<int64_t> {
        auto screens = HXScreen::screens();
        if (screens.empty())
            return std::nullopt;
        return int64_t(screens.front().screenNumber());
    };
    environment.mediaKeyBool = [](const std::string& type, bool defaultValue) {
        return MVMediaKeys::mediaKeys().boolForType(type, defaultValue);
    };
    environment.mediaKeys
        = [](const std::string& type) { return MVMediaKeys::mediaKeys().mediaKeysForType(type); };
    return environment;
}

// Built on the first call and never destroyed. Each call posts whatever is still deferred; only
// construction defers anything, so after the first call this posts nothing.
MVPPreferences& MVPPreferences::preferences()
{
    static MVPPreferences* shared = new MVPPreferences(standardEnvironment());
    // Posting after the instance is published lets an observer ask for it without re-entering its
    // creation.
    shared->postDeferredNotifications();
    return *shared;
}

// The steps run in this order because each reads what the one before it wrote: the machine class
// names the list resource, and both migration and validation look up entries in that list. The
// observer's closure holds this, so the destructor must remove it.
MVPPreferences::MVPPreferences(Environment environment)
    : _environment(std::move(environment))
    , _userDefaults(*_environment.userDefaults)
    , _notificationCenter(*_environment.notificationCenter)
{
    storeDefaults();
    _machineClass = chooseMachineClass();
    _devicesObserver
        = _notificationCenter.addObserver(this, MVPPreferencesCaptureDeviceListDidChangeNotification, nullptr,
            [this](const HXNotification& notification) { devicesDidChange(notification); });
    readCaptureFormatList();
    migrateCaptureFormat();
    makeCaptureFormatPreferenceValid();
}

MVPPreferences::~MVPPreferences()
{
    _notificationCenter.removeObserver(_devicesObserver);
}

// Only keys with no stored value get a default, so a setting the person made is never overwritten.
// A computed value may be missing (no colour data, no screen), and then the key stays absent.
void MVPPreferences::storeDefaults()
{
    struct Default {
        const char* key;
        std::function<std::optional<HXPropertyList>()> value;
        bool notify = false;
    };
    // fixed wraps a constant in a hook; the other hooks compute their value only when their key is
    // missing.
    auto fixed
        = [](HXPropertyList value) { return [value] { return std::optional<HXPropertyList>(value); }; };
    const Default defaults[] = {
        { kGeneralPreferenceOpenMoviesInNewPlayers, fixed(true) },
        { kGeneralPreferenceAutoPlayMoviesWhenOpened, fixed(false) },
        { kGeneralPreferencePlaySoundInFrontPlayerOnly, fixed(true) },
        { kGeneralPreferencePlaySoundWhenAppInBackground, fixed(true) },
        { kGeneralPreferenceShowEqualizer, fixed(true) },
        { kGeneralPreferenceShowReelspotMovieAutomatically, fixed(true) },
        { kGeneralPreferencePauseMoviesWhenLoggedOut, fixed(true) },
        { kGeneralPreferenceNumberOfRecentItems, fixed(10) },
        { kGeneralPreferenceHighQualityVideo, fixed(false) },
        { kGeneralPreferenceShowClosedCaptioning, fixed(false) },
        { kGeneralPreferenceShowSubtitles, fixed(false) },
        { kGeneralHideSelectionIndicators, fixed(false), true },
        { kGeneralPreferenceShowTimeCode, fixed(false) },
        { kGeneralPreferenceEnableProAppsColorCompatibilityMode, fixed(false) },
        { kGeneralPreferenceShowTimeCodeAbsoluteFrameNumbers, fixed(false) },
        { kFullscreenPreferenceWidescreenSize, fixed(16) },
        { kFullscreenPreferenceStandardSize, fixed(16) },
        { kFullscreenPreferenceSize, fixed(16) },
        { kFullscreenPreferenceSlideShowMode, fixed(false) },
        { kFullscreenPreferenceBackgroundColorData,
            [this]() -> std::optional<HXPropertyList> {
                if (!_environment.blackColorData)
                    return std::nullopt;
                return HXPropertyList(_environment.blackColorData());
            } },
        { kFullscreenPreferenceCaptureAllDisplays, fixed(false) },
        { kFullscreenPreferenceScreenNumber,
            [this]() -> std::optional<HXPropertyList> {
                // Without a screen there is no number to default to; the key stays absent.
                auto number
                    = _environment.firstScreenNumber ? _environment.firstScreenNumber() : std::nullopt;
                if (!number)
                    return std::nullopt;
                return HXPropertyList(*number);
            } },
        { kFullscreenPreferenceEnableHUD, fixed(true) },
        { kFullscreenPreferenceHUDFadeOutTime, fixed(2) },
        { kFullscreenPreferenceRemainInFullScreenWhenInactive, fixed(false) },
        { kCapturePreferenceDefaultSaveToLocation, fixed("~/Desktop/") },
    };
    for (const Default& entry : defaults) {
        if (!preference(entry.key).isNull())
            continue;
        if (auto value = entry.value())
            setPreference(*value, entry.key, false);
        // A key marked notify is queued even when its hook gave no value, and preferences() posts
        // it once the instance is published.
        if (entry.notify)
            _deferredNotifications.push_back(entry.key);
    }
}

// The media keys override the class only when they turn the override on and list at least one
// identifier. With several, the last one wins: {"A","B"} gives "B", and an empty list keeps the
// default.
std::string MVPPreferences::chooseMachineClass() const
{
    std::string machineClass = kDefaultMachineClass;
    if (_environment.mediaKeyBool && _environment.mediaKeyBool(kOverrideCaptureFormatMediaKey, false)) {
        std::vector<std::string> values;
        if (_environment.mediaKeys)
            values = _environment.mediaKeys(kOverridingCaptureFormatIdentifierMediaKey);
        if (!values.empty())
            machineClass = values.back();
    }
    return machineClass;
}

// Reads captureSettings<class>.plist, e.g. captureSettingsCore2.plist with the default class. When
// there is no path, or the file is not an array, _captureFormatList stays as it was.
void MVPPreferences::readCaptureFormatList()
{
    std::string path;
    if (_environment.pathForResource)
        path = _environment.pathForResource("captureSettings" + _machineClass, "plist");
    if (path.empty())
        return;
    auto list = HXPropertyList::readFromFile(path);
    // A damaged resource is as good as a missing one: every reader copes with no list.
    if (list && list->isArray())
        _captureFormatList = std::move(*list);
}

// Legacy index 3 becomes the device native preset and index 1 stays the best preset. Any other
// index inside the list takes that entry's Identifier, unless the entry is named "-" or has no
// identifier. E.g. index 2 pointing at {Name "HD", Identifier "hd"} stores "hd". An index out of
// range, a missing legacy value or one of another type stores the best preset.
void MVPPreferences::migrateCaptureFormat()
{
    const HXPropertyList legacy = preference(kCapturePreferenceLegacyFormatIndex);
    // The user's current choice wins over a leftover index from an older version; the old key goes
    // either way.
    if (preference(kCapturePreferenceFormatIdentifier).isNull()) {
        std::string identifier = MVPCapturePresetIdentifierBest;
        if (legacy.isNumber() || legacy.isString() || legacy.isBoolean()) {
            int64_t index = legacy.integerValue();
            if (index == 3) {
                identifier = MVPCapturePresetIdentifierDeviceNative;
            } else if (index != 1 && index >= 0 && size_t(index) < _captureFormatList.count()) {
                const HXPropertyList& entry = _captureFormatList[size_t(index)];
                HXPropertyList entryIdentifier = identifierOf(entry);
                if (entry["Name"].stringValue() != "-" && !entryIdentifier.isNull())
                    identifier = entryIdentifier.stringValue();
            }
        }
        setPreference(HXPropertyList(identifier), kCapturePreferenceFormatIdentifier, false);
    }
    if (!legacy.isNull())
        _userDefaults.removeObjectForKey(kCapturePreferenceLegacyFormatIndex);
}

// A stored identifier that is found in the list is kept. Otherwise it is replaced by the best
// preset if the list has it, else by a format of any other identifier, else by the device native
// preset. With no list, or no identified entries, the stored value is left untouched.
void MVPPreferences::makeCaptureFormatPreferenceValid()
{
    const HXPropertyList stored = preference(kCapturePreferenceFormatIdentifier);
    std::optional<std::string> best, deviceNative, other;
    for (const HXPropertyList& entry :
        _captureFormatList.isArray() ? _captureFormatList.arrayValue() : HXPropertyList::Array()) {
        HXPropertyList identifier = identifierOf(entry);
        // A stored value that is not a string never matches, so it is replaced whenever a
        // replacement exists.
        if (!identifier.isNull() && stored.isString() && identifier.stringValue() == stored.stringValue())
            return;
        // An entry without an identifier clears the candidate found before it. The fallback among
        // the other formats is therefore the last one listed after the last entry that has no
        // identifier.
        if (identifier.isNull()) {
            other.reset();
        } else if (identifier.stringValue() == MVPCapturePresetIdentifierBest) {
            best = identifier.stringValue();
        } else if (identifier.stringValue() == MVPCapturePresetIdentifierDeviceNative) {
            deviceNative = identifier.stringValue();
        } else {
            other = identifier.stringValue();
        }
    }
    std::optional<std::string> replacement = best ? best : other ? other : deviceNative;
    if (replacement)
        setPreference(HXPropertyList(*replacement), kCapturePreferenceFormatIdentifier, false);
}

// Answers the first entry whose Identifier equals `identifier`, or a null property list when there
// is none or no list was read.
HXPropertyList MVPPreferences::captureFormatWithIdentifier(const std::string& identifier) const
{
    if (!_captureFormatList.isArray())
        return {};
    for (const HXPropertyList& entry : _captureFormatList.arrayValue()) {
        HXPropertyList entryIdentifier = identifierOf(entry);
        if (!entryIdentifier.isNull() && entryIdentifier.stringValue() == identifier)
            return entry;
    }
    return {};
}

HXPropertyList MVPPreferences::preference(const std::string& key) const
{
    return _userDefaults.objectForKey(key);
}

// A null value deletes the key, so a key set to null reads back the same as a key never set.
void MVPPreferences::setPreference(const HXPropertyList& value, const std::string& key, bool notify)
{
    if (value.isNull())
        _userDefaults.removeObjectForKey(key);
    else
        _userDefaults.setObject(value, key);
    if (notify)
        postChange(key);
}

// Observers learn which key changed from kPreferenceChangedUserInfo.
void MVPPreferences::postChange(const std::string& key)
{
    _notificationCenter.postNotificationName(
        kPreferenceChangedNotification, this, { { kPreferenceChangedUserInfo, HXPropertyList(key) } });
}

// The list is emptied before posting, so an observer that calls preferences() finds nothing left
// and no key is posted twice.
void MVPPreferences::postDeferredNotifications()
{
    std::vector<std::string> keys;
    keys.swap(_deferredNotifications);
    for (const std::string& key : keys)
        postChange(key);
}

// Replaces whatever fixer the Environment brought; it takes effect at the next
// fixedDevicePreferenceForKey call.
void MVPPreferences::setFixedDeviceDescription(
    std::function<HXPropertyList(const HXPropertyList& description, const std::string& key)> fixer)
{
    _environment.fixedDeviceDescription = std::move(fixer);
}

// Rewrites the stored device description of `key` in its fixed form and answers that form, without
// posting anything. Without a fixer, the stored value is kept as it is only when it is a
// dictionary holding MVPPreferencesCaptureDeviceUIDKey. Anything else, or a null answer from the
// fixer, deletes the key.
HXPropertyList MVPPreferences::fixedDevicePreferenceForKey(const std::string& key)
{
    const HXPropertyList stored = preference(key);
    HXPropertyList fixed;
    if (_environment.fixedDeviceDescription)
        fixed = _environment.fixedDeviceDescription(stored, key);
    else if (stored.isDictionary() && stored.contains(MVPPreferencesCaptureDeviceUIDKey))
        fixed = stored;
    if (fixed.isNull())
        _userDefaults.removeObjectForKey(key);
    else
        setPreference(fixed, key, false);
    return fixed;
}

// A device list change matters only while the capture pane shows and a refresh hook is set;
// otherwise it is dropped, and nothing is remembered for later.
void MVPPreferences::devicesDidChange(const HXNotification&)
{
    if (_capturePaneShown && _refreshDevicePopUps)
        _refreshDevicePopUps();
}
