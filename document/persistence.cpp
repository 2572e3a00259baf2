/*
 * Stores a movie's playback, audio, picture, window and fullscreen settings in the movie's own
 * metadata and user data so they return when it is next opened, and stamps each save with the
 * player and framework versions. All reads and writes go through one core pair that picks a store
 * by key type: reverse-DNS keys go to the metadata of a movie or track, four-character codes go to
 * the movie's user data. Floats are kept as big-endian 32-bit bit patterns and flags as single
 * bytes. saveMetaDataItemsFromMovie writes everything from the live objects,
 * applyMetaDataItemsToMovie reads back only the items that exist, and applyStoredPlaybackModes
 * restores looping and play modes from user data separately.
 */
#include "document/persistence.h"

#include "core/program_mutes.h"
#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/metadata.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/screen.h"
#include "platform/winkit/window.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

// User-data keys are four characters turned into their code's bytes; any other key type stores the
// string's bytes as they are.
MVBytes keyBytes(const std::string& key, uint32_t keyType)
{
    if (keyType == MVPPersistenceUserDataKeyType)
        return MVMetadataKeyBytes(MVOSTypeForString(key));
    return MVBytes(key.begin(), key.end());
}

// Writes the float's IEEE bit pattern most significant byte first, so the stored value reads the
// same on any host; getFloat reverses it.
void putFloat(uint8_t* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    out[0] = uint8_t(bits >> 24);
    out[1] = uint8_t(bits >> 16);
    out[2] = uint8_t(bits >> 8);
    out[3] = uint8_t(bits);
}

float getFloat(const uint8_t* in)
{
    uint32_t bits = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Most significant byte first: 0x1234 is written as 0x12 then 0x34.
void putU16(uint8_t* out, uint16_t value)
{
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

// A coordinate truncated toward zero into a signed 16-bit value (out-of-range values stop at the ends).
int16_t truncatedShort(double value)
{
    // NaN and infinities give 0. Example: -3.9 truncates to -3, and 40000.2 truncates to 40000 and
    // then clamps to 32767.
    if (!std::isfinite(value))
        return 0;
    value = std::trunc(value);
    value = std::clamp(
        value, double(std::numeric_limits<int16_t>::min()), double(std::numeric_limits<int16_t>::max()));
    return int16_t(value);
}

// A sound track's balance lives in its sound media header.
float trackBalance(const MVTrack& track)
{
    return float(track.attributeForKey(MVTrackBalanceAttribute).realValue());
}

void setTrackBalance(MVTrack& track, float balance)
{
    track.setAttributeForKey(double(balance), MVTrackBalanceAttribute);
}

// Wraps the movie's stores for the core lookup, which needs a container built from a mutable
// movie.
MVPMetaDataContainer readOnly(const MVMovie& movie)
{
    // The readers never change the stores.
    return MVPMetaDataContainer::forMovie(const_cast<MVMovie&>(movie));
}

MVPMetaDataContainer readOnly(const MVTrack& track)
{
    return MVPMetaDataContainer::forTrack(const_cast<MVTrack&>(track));
}

float readMovieFloat(const MVMovie& movie, const char* key)
{
    // Zero-filled, so a missing item reads as 0.0, and an item shorter than four bytes keeps zeros
    // in its unfilled bytes.
    uint8_t buffer[4] = {};
    MVPPersistence::movieMetaDataItemValueForKey(key, buffer, sizeof buffer, movie);
    return getFloat(buffer);
}

float readTrackFloat(const MVTrack& track, const char* key)
{
    uint8_t buffer[4] = {};
    MVPPersistence::trackMetaDataItemValueForKey(key, buffer, sizeof buffer, track);
    return getFloat(buffer);
}

void writeMovieFloat(MVMovie& movie, const char* key, float value)
{
    uint8_t buffer[4];
    putFloat(buffer, value);
    MVPPersistence::setMovieMetaDataItemValue(buffer, 4, key, MVPPersistenceFloat32DataType, movie);
}

void writeTrackFloat(MVTrack& track, const char* key, float value)
{
    uint8_t buffer[4];
    putFloat(buffer, value);
    MVPPersistence::setTrackMetaDataItemValue(buffer, 4, key, MVPPersistenceFloat32DataType, track);
}

// Stores a flag as a single 0 or 1 byte in the movie's user data under a four-character code,
// replacing any earlier items with that code.
void writeUserDataByte(MVMovie& movie, const char* code, bool flag)
{
    uint8_t byte = flag ? 1 : 0;
    MVPPersistence::setDefaultMovieMetaDataItemValue(&byte, 1, code, MVPPersistenceRawDataType, movie);
}

std::string stringValue(const HXPropertyList& value)
{
    return value.isString() ? value.stringValue() : std::string();
}

#ifndef MOVARA_VERSION
// Without a build-time definition, the last fallback version is an empty string.
#define MOVARA_VERSION ""
#endif

// "MVBuildVersion" of a version.plist, else the bundle's short version string, else the version this
// program was built as.
std::string buildVersion(const std::string& versionPlistPath, const HXBundle* bundle)
{
    if (auto plist = HXPropertyList::readFromFile(versionPlistPath); plist && plist->isDictionary()) {
        std::string build = stringValue((*plist)["MVBuildVersion"]);
        if (!build.empty())
            return build;
    }
    std::string version = bundle
        ? stringValue(bundle->objectForInfoDictionaryKey("HFBundleShortVersionString"))
        : std::string();
    return version.empty() ? MOVARA_VERSION : version;
}

// The bundle's HFBundleVersion string, or the compiled-in version when there is no bundle or the
// value is missing or not a string.
std::string bundleVersion(const HXBundle* bundle)
{
    std::string version
        = bundle ? stringValue(bundle->objectForInfoDictionaryKey("HFBundleVersion")) : std::string();
    return version.empty() ? MOVARA_VERSION : version;
}

// The operating system's name, version and build, from os-release.
void systemVersion(std::string& name, std::string& version, std::string& build)
{
    // A missing or unreadable file leaves all three outputs as the caller passed them.
    std::ifstream in("/etc/os-release");
    std::string line;
    // Strips one pair of matching outer quotes: "abc" becomes abc, while a lone quote or a
    // mismatched pair is kept.
    auto unquote = [](std::string v) {
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    };
    // Lines without '=' are skipped; the value runs to the end of the line, so any '=' inside it
    // is kept.
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = unquote(line.substr(eq + 1));
        // A later NAME or VERSION_ID line overwrites an earlier one. A BUILD_ID line always sets
        // build, while VERSION_CODENAME sets it only while build is still empty, so a codename
        // read before BUILD_ID is overwritten and one read after a non-empty BUILD_ID is ignored.
        if (key == "NAME")
            name = value;
        else if (key == "VERSION_ID")
            version = value;
        else if (key == "BUILD_ID" || (key == "VERSION_CODENAME" && build.empty()))
            build = value;
    }
}

} // namespace

// ---- Core ----

bool MVPPersistence::metaDataItemValueForKey(const MVPMetaDataContainer& container,
    const std::string& itemKey, uint32_t keyType, void* outVal, size_t outValSize)
{
    // Returns whether at least one item exists under the key; with a null outVal it only tests
    // existence. Only the first item is copied, cut to outValSize, and bytes of outVal beyond a
    // shorter item are left untouched.
    if (keyType == MVPPersistenceUserDataKeyType) {
        if (!container.userData)
            return false;
        uint32_t code = MVOSTypeForString(itemKey);
        int count = MVUserDataCountItems(*container.userData, code);
        if (count > 0 && outVal) {
            // Item 1 is read; if that lookup returns nothing, outVal stays untouched even though
            // the result is still true.
            if (auto item = MVUserDataGetItem(*container.userData, code, 1))
                std::memcpy(outVal, item->data(), std::min(outValSize, item->size()));
        }
        return count > 0;
    }
    // A container without a metadata store reports every item as absent.
    if (!container.metadata)
        return false;
    MVMetadataKey key { keyType, keyBytes(itemKey, keyType) };
    int count = MVMetadataCountItems(*container.metadata, key);
    if (count > 0 && outVal) {
        if (auto value = MVMetadataFirstValue(*container.metadata, key))
            std::memcpy(outVal, value->bytes.data(), std::min(outValSize, value->bytes.size()));
    }
    return count > 0;
}

void MVPPersistence::setMetaDataItemValueForKey(const MVPMetaDataContainer& container, const void* value,
    size_t actualSize, const std::string& key, uint32_t dataType, uint32_t keyType)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    // Setting replaces: every existing item under the key is removed first, so duplicates collapse
    // to one. A null value only removes, which is how callers delete an item, and actualSize is
    // then ignored.
    if (keyType == MVPPersistenceUserDataKeyType) {
        if (!container.userData)
            return;
        uint32_t code = MVOSTypeForString(key);
        // Items are removed one at a time, item 1 on each pass, until the count reaches zero.
        while (MVUserDataCountItems(*container.userData, code) > 0)
            MVUserDataRemoveItem(*container.userData, code, 1);
        if (bytes)
            MVUserDataAddItem(*container.userData, code, MVBytes(bytes, bytes + actualSize));
        return;
    }
    if (!container.metadata)
        return;
    MVMetadataKey metadataKey { keyType, keyBytes(key, keyType) };
    MVMetadataRemoveItems(*container.metadata, metadataKey);
    if (bytes) {
        // The data type is kept only in metadata; the user-data branch above stores the bytes
        // alone.
        MVMetadataValue item;
        item.dataType = dataType;
        item.bytes.assign(bytes, bytes + actualSize);
        MVMetadataAddItem(*container.metadata, metadataKey, item);
    }
}

// ---- Generic access ----

bool MVPPersistence::movieMetaDataItemValueForKey(
    const std::string& key, void* outVal, size_t outValSize, const MVMovie& movie)
{
    // Movie and track accessors use reverse-DNS keys in metadata; the default accessors below use
    // four-character user-data codes.
    return metaDataItemValueForKey(readOnly(movie), key, MVPPersistenceReverseDNSKeyType, outVal, outValSize);
}

bool MVPPersistence::trackMetaDataItemValueForKey(
    const std::string& key, void* outVal, size_t outValSize, const MVTrack& track)
{
    return metaDataItemValueForKey(readOnly(track), key, MVPPersistenceReverseDNSKeyType, outVal, outValSize);
}

void MVPPersistence::setMovieMetaDataItemValue(
    const void* value, size_t actualSize, const std::string& key, uint32_t dataType, MVMovie& movie)
{
    setMetaDataItemValueForKey(MVPMetaDataContainer::forMovie(movie), value, actualSize, key, dataType,
        MVPPersistenceReverseDNSKeyType);
}

void MVPPersistence::setTrackMetaDataItemValue(
    const void* value, size_t actualSize, const std::string& key, uint32_t dataType, MVTrack& track)
{
    setMetaDataItemValueForKey(MVPMetaDataContainer::forTrack(track), value, actualSize, key, dataType,
        MVPPersistenceReverseDNSKeyType);
}

// Default items live in the movie's user data under a four-character code.
bool MVPPersistence::movieDefaultMetaDataItemValueForKey(
    const std::string& code, void* outVal, size_t outValSize, const MVMovie& movie)
{
    return metaDataItemValueForKey(readOnly(movie), code, MVPPersistenceUserDataKeyType, outVal, outValSize);
}

void MVPPersistence::setDefaultMovieMetaDataItemValue(
    const void* value, size_t actualSize, const std::string& code, uint32_t dataType, MVMovie& movie)
{
    setMetaDataItemValueForKey(MVPMetaDataContainer::forMovie(movie), value, actualSize, code, dataType,
        MVPPersistenceUserDataKeyType);
}

bool MVPPersistence::hasMovieMetaDataItem(const std::string& key, const MVMovie& movie)
{
    // A null buffer makes the lookup report existence without copying anything.
    return movieMetaDataItemValueForKey(key, nullptr, 0, movie);
}

bool MVPPersistence::hasTrackMetaDataItem(const std::string& key, const MVTrack& track)
{
    return trackMetaDataItemValueForKey(key, nullptr, 0, track);
}

bool MVPPersistence::hasMovieDefaultMetaDataItem(const std::string& code, const MVMovie& movie)
{
    return movieDefaultMetaDataItemValueForKey(code, nullptr, 0, movie);
}

// ---- Readers ----

float MVPPersistence::movieAudioGain(const MVMovie& movie)
{
    // Each reader decodes the stored big-endian float. An absent item gives 0.0, so callers test
    // hasMovieMetaDataItem first to tell absence apart from a stored zero.
    return readMovieFloat(movie, MVPPersistenceAudioGainKey);
}
float MVPPersistence::movieAudioTreble(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceAudioTrebleKey);
}
float MVPPersistence::movieAudioBass(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceAudioBassKey);
}
float MVPPersistence::movieAudioBalance(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceAudioBalanceKey);
}
float MVPPersistence::movieAudioPitchShift(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceAudioPitchShiftKey);
}
bool MVPPersistence::movieAudioMute(const MVMovie& movie)
{
    // Starts at 0, so a missing item reads as not muted; any non-zero first byte means muted.
    uint8_t byte = 0;
    movieMetaDataItemValueForKey(MVPPersistenceAudioMuteKey, &byte, 1, movie);
    return byte != 0;
}
float MVPPersistence::movieBrightness(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceVisualBrightnessKey);
}
float MVPPersistence::movieColor(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceVisualColorKey);
}
float MVPPersistence::movieTint(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceVisualTintKey);
}
float MVPPersistence::movieContrast(const MVMovie& movie)
{
    return readMovieFloat(movie, MVPPersistenceVisualContrastKey);
}
float MVPPersistence::trackAudioGain(const MVTrack& track)
{
    return readTrackFloat(track, MVPPersistenceAudioGainKey);
}
float MVPPersistence::trackAudioTreble(const MVTrack& track)
{
    return readTrackFloat(track, MVPPersistenceAudioTrebleKey);
}
float MVPPersistence::trackAudioBass(const MVTrack& track)
{
    return readTrackFloat(track, MVPPersistenceAudioBassKey);
}
float MVPPersistence::trackAudioBalance(const MVTrack& track)
{
    return readTrackFloat(track, MVPPersistenceAudioBalanceKey);
}
bool MVPPersistence::trackAudioMute(const MVTrack& track)
{
    uint8_t byte = 0;
    trackMetaDataItemValueForKey(MVPPersistenceAudioMuteKey, &byte, 1, track);
    return byte != 0;
}

// ---- Savers ----

void MVPPersistence::saveMovieAudioGain(MVMovie& movie)
{
    // Each saver reads the live value from the movie or track and overwrites the single stored
    // item under its key.
    writeMovieFloat(movie, MVPPersistenceAudioGainKey, movie.gain());
}
void MVPPersistence::saveMovieAudioTreble(MVMovie& movie)
{
    writeMovieFloat(movie, MVPPersistenceAudioTrebleKey, movie.treble());
}
void MVPPersistence::saveMovieAudioBass(MVMovie& movie)
{
    writeMovieFloat(movie, MVPPersistenceAudioBassKey, movie.bass());
}
void MVPPersistence::saveMovieAudioBalance(MVMovie& movie)
{
    writeMovieFloat(movie, MVPPersistenceAudioBalanceKey, movie.balance());
}
void MVPPersistence::saveMovieAudioPitchShift(MVMovie& movie)
{
    writeMovieFloat(movie, MVPPersistenceAudioPitchShiftKey, movie.pitch());
}
void MVPPersistence::saveMovieAudioMute(MVMovie& movie)
{
    // Only the person's own mute is the movie's: the program's (sound in the front player only, a
    // suspended session) would leave the movie silent at every later opening.
    uint8_t byte = MVPProgramMutes::isMutedByPerson(movie) ? 1 : 0;
    setMovieMetaDataItemValue(&byte, 1, MVPPersistenceAudioMuteKey, MVPPersistenceRawDataType, movie);
}
void MVPPersistence::saveMovieBrightness(MVMovie& movie)
{
    writeMovieFloat(movie, MVPPersistenceVisualBrightnessKey, movie.visualBrightness());
}
void MVPPersistence::saveMovieColor(MVMovie& movie)
{
    // The color key holds the visual saturation, and the tint key below holds the hue.
    writeMovieFloat(movie, MVPPersistenceVisualColorKey, movie.visualSaturation());
}
void MVPPersistence::saveMovieTint(MVMovie& movie)
{
    writeMovieFloat(movie, MVPPersistenceVisualTintKey, movie.visualHue());
}
void MVPPersistence::saveMovieContrast(MVMovie& movie)
{
    writeMovieFloat(movie, MVPPersistenceVisualContrastKey, movie.visualContrast());
}
void MVPPersistence::saveTrackAudioGain(MVTrack& track)
{
    writeTrackFloat(track, MVPPersistenceAudioGainKey, track.gain());
}
void MVPPersistence::saveTrackAudioTreble(MVTrack& track)
{
    writeTrackFloat(track, MVPPersistenceAudioTrebleKey, track.treble());
}
void MVPPersistence::saveTrackAudioBass(MVTrack& track)
{
    writeTrackFloat(track, MVPPersistenceAudioBassKey, track.bass());
}
void MVPPersistence::saveTrackAudioBalance(MVTrack& track)
{
    // Track balance is read through the track attribute, and applyMetaDataItemsToMovie restores it
    // through the same attribute.
    writeTrackFloat(track, MVPPersistenceAudioBalanceKey, trackBalance(track));
}
void MVPPersistence::saveTrackAudioMute(MVTrack& track)
{
    // Unlike the movie-level mute, a track's mute state is stored exactly as it is.
    uint8_t byte = track.isMuted() ? 1 : 0;
    setTrackMetaDataItemValue(&byte, 1, MVPPersistenceAudioMuteKey, MVPPersistenceRawDataType, track);
}

void MVPPersistence::saveMovieLooping(MVMovie& movie)
{
    // With no looping the item is removed. Otherwise a 32-bit big-endian value is stored, 1 for
    // back-and-forth and 0 for plain looping, which applyStoredPlaybackModes decodes.
    if (movie.loopingMode() != MVMovieLoopingMode::None) {
        uint8_t bytes[4]
            = { 0, 0, 0, uint8_t(movie.loopingMode() == MVMovieLoopingMode::BackAndForth ? 1 : 0) };
        setDefaultMovieMetaDataItemValue(bytes, 4, "LOOP", MVPPersistenceRawDataType, movie);
    } else {
        setDefaultMovieMetaDataItemValue(nullptr, 0, "LOOP", MVPPersistenceRawDataType, movie);
    }
}

void MVPPersistence::saveMoviePlayOnlySelection(MVMovie& movie)
{
    writeUserDataByte(movie, "SelO", movie.playsSelectionOnly());
}

void MVPPersistence::saveMoviePlayAllFrames(MVMovie& movie)
{
    writeUserDataByte(movie, "AllF", movie.playsAllFrames());
}

void MVPPersistence::saveMovieLocation(MVPMovieDocument& document)
{
    auto movie = document.movie();
    auto screens = HXScreen::screens();
    auto window = document.movieWindow();
    if (!movie || screens.empty() || !window)
        return;
    // The first screen is the main display: its top-left corner is the origin of display coordinates.
    HXRect s = screens.front().frame();
    HXRect d { { s.origin.x, 0 }, s.size };
    HXRect w = window->frame();
    // Both coordinates are truncated and clamped to 16 bits, and the item holds top then left,
    // each big-endian. Example: a main screen 1080 high at origin (0, 0) and a window at y 100
    // with height 400 give top = 1080 - (100 + 400 + 0) + 0 = 580.
    int16_t left = truncatedShort(w.origin.x);
    int16_t top = truncatedShort(d.size.height - (w.origin.y + w.size.height + s.origin.y) + d.origin.y);
    uint8_t bytes[4];
    putU16(bytes, uint16_t(top));
    putU16(bytes + 2, uint16_t(left));
    setDefaultMovieMetaDataItemValue(bytes, 4, "WLOC", MVPPersistenceRawDataType, *movie);
}

void MVPPersistence::saveMoviePrintToVideo(MVPMovieDocument& document)
{
    auto movie = document.movie();
    if (!movie)
        return;
    const auto& settings = document.persistentFullscreenSettings();
    // Nothing is written unless at least one of size, slide show mode or auto-present has been
    // set, so an untouched document leaves any stored item as it was.
    if (!settings.size && !settings.slideShowMode && !settings.autoPresent)
        return;
    // Size defaults to 3, and a set size is used only if it falls in 0 to 4. A negative size wraps
    // through the casts and also falls back: -1 becomes 65535, so 3 is stored.
    uint16_t size = 3;
    if (settings.size) {
        auto value = uint16_t(int16_t(*settings.size));
        if (value <= 4)
            size = value;
    }
    // Eight bytes: the size big-endian in bytes 0 and 1, zeros in bytes 2 to 5, then the slide
    // show and auto-present flags.
    uint8_t bytes[8] = {};
    putU16(bytes, size);
    bytes[6] = settings.slideShowMode.value_or(false) ? 1 : 0;
    bytes[7] = settings.autoPresent.value_or(false) ? 1 : 0;
    setDefaultMovieMetaDataItemValue(bytes, 8, "ptv ", MVPPersistenceRawDataType, *movie);
}

void MVPPersistence::saveMoviePTVBackgroundColor(MVPMovieDocument& document)
{
    auto movie = document.movie();
    const auto& settings = document.persistentFullscreenSettings();
    if (!movie || !settings.color)
        return;
    HXColor rgb = settings.color->colorUsingSpace(HXColor::Space::CalibratedRGB);
    // Each channel is clamped to 0 to 1 and scaled to 16 bits, truncating: 0.5 gives 32767 and 1.2
    // gives 65535.
    auto component = [](double value) { return uint16_t(std::clamp(value, 0.0, 1.0) * 65535); };
    uint8_t bytes[6];
    putU16(bytes, component(rgb.redComponent()));
    putU16(bytes + 2, component(rgb.greenComponent()));
    putU16(bytes + 4, component(rgb.blueComponent()));
    setDefaultMovieMetaDataItemValue(bytes, 6, "ptvc", MVPPersistenceRawDataType, *movie);
}

void MVPPersistence::saveMoviePTVDisplayID(MVPMovieDocument& document)
{
    auto movie = document.movie();
    const auto& settings = document.persistentFullscreenSettings();
    // Written only when the capture-all-displays choice has been set, and then stored as a 0 or 1
    // byte.
    if (!movie || !settings.captureAllDisplays)
        return;
    writeUserDataByte(*movie, "ptva", *settings.captureAllDisplays);
}

std::string MVPPersistence::playerVersionString()
{
    // Gives "build (bundle version)", with the build read from version.plist at the main bundle's
    // path; with no main bundle, both parts fall back to the compiled-in version.
    auto bundle = HXBundle::mainBundle();
    std::string build
        = buildVersion(bundle ? bundle->bundlePath() + "/version.plist" : std::string(), bundle.get());
    return build + " (" + bundleVersion(bundle.get()) + ")";
}

std::string MVPPersistence::frameworkVersionString()
{
    // The framework's bundle is found by its identifier, and its version.plist is read from the
    // resources folder.
    auto bundle = HXBundle::bundleWithIdentifier("com.zantrel.Movara");
    std::string build
        = buildVersion(bundle ? bundle->resourcePath() + "/version.plist" : std::string(), bundle.get());
    std::string version = bundleVersion(bundle.get());
    std::string name, osVersion, osBuild;
    systemVersion(name, osVersion, osBuild);
    char number[16];
    // The libavformat version is shown as its raw integer in hexadecimal.
    std::snprintf(number, sizeof number, "0x%x", avformat_version());
    return build + " (" + version + ") " + number + " (" + name + ", " + osVersion + ", " + osBuild + ")";
}

void MVPPersistence::saveVersionStamps(MVMovie& movie)
{
    std::string player = playerVersionString();
    std::string framework = frameworkVersionString();
    // Both stamps are rewritten as UTF-8 metadata on every save, replacing the earlier ones.
    setMovieMetaDataItemValue(
        player.data(), player.size(), MVPPersistencePlayerVersionKey, MVPPersistenceUTF8DataType, movie);
    setMovieMetaDataItemValue(framework.data(), framework.size(), MVPPersistenceFrameworkVersionKey,
        MVPPersistenceUTF8DataType, movie);
}

void MVPPersistence::applyStoredPlaybackModes(MVMovie& movie)
{
    const auto& userData = movie.userData();
    // An item shorter than four bytes is ignored. Any stored value other than 1 restores plain
    // looping, and an absent item leaves the current mode alone instead of turning looping off.
    if (auto loop = MVUserDataGetItem(userData, MVFourCC("LOOP"), 1); loop && loop->size() >= 4) {
        uint32_t mode = uint32_t((*loop)[0]) << 24 | uint32_t((*loop)[1]) << 16 | uint32_t((*loop)[2]) << 8
            | (*loop)[3];
        movie.setLoopingMode(mode == 1 ? MVMovieLoopingMode::BackAndForth : MVMovieLoopingMode::Loop);
    }
    // Only the first byte of each flag is read; an absent or empty item leaves the movie's setting
    // unchanged.
    if (auto selection = MVUserDataGetItem(userData, MVFourCC("SelO"), 1); selection && !selection->empty())
        movie.setPlaysSelectionOnly((*selection)[0] != 0);
    if (auto allFrames = MVUserDataGetItem(userData, MVFourCC("AllF"), 1); allFrames && !allFrames->empty())
        movie.setPlaysAllFrames((*allFrames)[0] != 0);
}

// ---- Whole movie ----

void MVPPersistence::saveMetaDataItemsFromMovie(MVPMovieDocument& document)
{
    auto movie = document.movie();
    if (!movie)
        return;
    // Window, looping, play-mode and fullscreen items are written for every movie; audio and
    // picture items are written only when the movie has that kind of media; the version stamps
    // come last.
    saveMovieLocation(document);
    saveMovieLooping(*movie);
    saveMoviePlayOnlySelection(*movie);
    saveMoviePlayAllFrames(*movie);
    saveMoviePrintToVideo(document);
    saveMoviePTVBackgroundColor(document);
    saveMoviePTVDisplayID(document);
    if (movie->hasAudio()) {
        saveMovieAudioGain(*movie);
        saveMovieAudioTreble(*movie);
        saveMovieAudioBass(*movie);
        saveMovieAudioBalance(*movie);
        saveMovieAudioPitchShift(*movie);
        saveMovieAudioMute(*movie);
    }
    if (movie->hasVideo()) {
        saveMovieBrightness(*movie);
        saveMovieColor(*movie);
        saveMovieTint(*movie);
        saveMovieContrast(*movie);
    }
    // Each sound track's own audio settings are saved separately from the movie-level values.
    for (const auto& track : movie->tracksOfMediaType(MVFourCC("soun"))) {
        saveTrackAudioGain(*track);
        saveTrackAudioTreble(*track);
        saveTrackAudioBass(*track);
        saveTrackAudioBalance(*track);
        saveTrackAudioMute(*track);
    }
    saveVersionStamps(*movie);
}

void MVPPersistence::applyMetaDataItemsToMovie(MVPMovieDocument& document)
{
    auto movie = document.movie();
    if (!movie)
        return;
    MVMovie& m = *movie;
    // Each setting is applied only when its item exists, so an absent item keeps the movie's
    // current value instead of the readers' 0.0 or false.
    if (m.hasAudio()) {
        if (hasMovieMetaDataItem(MVPPersistenceAudioGainKey, m))
            m.setGain(movieAudioGain(m));
        if (hasMovieMetaDataItem(MVPPersistenceAudioTrebleKey, m))
            m.setTreble(movieAudioTreble(m));
        if (hasMovieMetaDataItem(MVPPersistenceAudioBassKey, m))
            m.setBass(movieAudioBass(m));
        if (hasMovieMetaDataItem(MVPPersistenceAudioBalanceKey, m))
            m.setBalance(movieAudioBalance(m));
        if (hasMovieMetaDataItem(MVPPersistenceAudioPitchShiftKey, m))
            m.setPitch(movieAudioPitchShift(m));
        if (hasMovieMetaDataItem(MVPPersistenceAudioMuteKey, m))
            m.setMuted(movieAudioMute(m));
    }
    if (m.hasVideo()) {
        if (hasMovieMetaDataItem(MVPPersistenceVisualBrightnessKey, m))
            m.setVisualBrightness(movieBrightness(m));
        if (hasMovieMetaDataItem(MVPPersistenceVisualColorKey, m))
            m.setVisualSaturation(movieColor(m));
        if (hasMovieMetaDataItem(MVPPersistenceVisualTintKey, m))
            m.setVisualHue(movieTint(m));
        if (hasMovieMetaDataItem(MVPPersistenceVisualContrastKey, m))
            m.setVisualContrast(movieContrast(m));
        // Posted for every movie with video, even when no visual item was found.
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification(MVMovieEditedNotification, movie));
    }
    for (const auto& track : m.tracksOfMediaType(MVFourCC("soun"))) {
        MVTrack& t = *track;
        if (hasTrackMetaDataItem(MVPPersistenceAudioGainKey, t))
            t.setGain(trackAudioGain(t));
        if (hasTrackMetaDataItem(MVPPersistenceAudioTrebleKey, t))
            t.setTreble(trackAudioTreble(t));
        if (hasTrackMetaDataItem(MVPPersistenceAudioBassKey, t))
            t.setBass(trackAudioBass(t));
        // Balance goes back through the same track attribute that saveTrackAudioBalance read.
        if (hasTrackMetaDataItem(MVPPersistenceAudioBalanceKey, t))
            setTrackBalance(t, trackAudioBalance(t));
        if (hasTrackMetaDataItem(MVPPersistenceAudioMuteKey, t))
            t.setMuted(trackAudioMute(t));
    }
}
