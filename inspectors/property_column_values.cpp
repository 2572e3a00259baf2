/*
 * Supplies the values shown in the property table's columns for a movie or a track, and takes the
 * edits made there. The MVPMovieAdditions and MVPTrackAdditions functions compute names, start,
 * duration and stop times, time codes and the enabled flag. The getter maps wrap those functions
 * under their column keys. MVPPropertyValueForKey looks a key up in the map for the object's kind.
 * MVPSetPropertyValueForKey accepts writes only to the name and, for tracks, to the decoded flag;
 * a change to the decoded flag is registered with the movie's undo manager.
 */
#include "inspectors/property_column_values.h"

#include "document/movie_additions.h"
#include "core/time_strings.h"
#include "document/language_window_controller.h"
#include "document/track_additions.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/fourcc.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/user_data.h"
#include "document/time_code_media.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace {

// The user data type under which the full name text is read for both movies and tracks.
constexpr uint32_t kFullNameType = 0xA96E616D; // '©nam'

std::string withFullName(const std::string& name, const std::string& fullName)
{
    // An empty full name gives the name alone; otherwise the full name goes in parentheses, so
    // "Movie" and "Trip" give "Movie (Trip)".
    return fullName.empty() ? name : HXString::format("%@ (%@)", std::vector<std::string> { name, fullName });
}

std::string timeCodeAt(const MVTrack& track, int64_t movieTime)
{
    // Every lookup that fails returns an empty string rather than a time code. This includes a
    // movie time that maps to a negative media time in the movie's time code track.
    auto movie = track.movie();
    if (!movie)
        return {};
    auto timeCodeTrack = MVTimeCodeMedia::timeCodeTrack(*movie);
    if (!timeCodeTrack)
        return {};
    MVTimeCodeMedia media(timeCodeTrack);
    if (!media.definition())
        return {};
    int64_t mediaTime = media.mediaTimeForTrackTime(movieTime);
    if (mediaTime < 0)
        return {};
    return media.timeCodeAtTime(mediaTime).stringValue();
}

// Where the track first shows something, to its end (leading empty time is not part of it).
MVTimeRange rangeInMovie(const MVTrack& track)
{
    // The leading edits with a negative media time are empty, so their durations add up to the
    // start. For edits [empty 600, media 1200] and a duration of 1800, the range is start 600,
    // duration 1200.
    int64_t start = 0;
    for (const MVTrackEdit& edit : track.edits()) {
        if (edit.mediaTime >= 0)
            break;
        start += edit.duration;
    }
    int64_t total = track.duration();
    // Clamping keeps the duration from going negative, for instance for a track made only of empty
    // edits.
    start = std::min(start, total);
    return MVMakeTimeRange(
        MVMakeTime(start, track.timeScale()), MVMakeTime(total - start, track.timeScale()));
}

MVTime movieDuration(const MVTrack& track)
{
    auto movie = track.movie();
    // Without a movie, a zero duration in the track's own scale stands in.
    return movie ? movie->duration() : MVMakeTime(0, track.timeScale());
}

} // namespace

double MVPSecondsForTime(MVTime time)
{
    double seconds = std::numeric_limits<double>::infinity();
    // Infinity is returned whenever the time cannot be turned into seconds.
    if (!MVGetTimeInterval(time, &seconds))
        return std::numeric_limits<double>::infinity();
    return seconds;
}

// ---- The movie ----

namespace MVPMovieAdditions {

std::string stringForList(const MVMovie& movie)
{
    std::string name = movie.displayName();
    return name.empty() ? HXLocalizedString("mvpMovie") : name;
}

void setStringForList(MVMovie& movie, const std::string& name)
{
    movie.setDisplayName(name);
}

std::string fullName(const MVMovie& movie)
{
    return MVUserDataGetText(movie.userData(), kFullNameType).value_or(std::string());
}

std::string verboseStringForList(const MVMovie& movie)
{
    return withFullName(stringForList(movie), fullName(movie));
}

std::string startTimeString(const MVMovie& movie)
{
    // A movie always starts at zero. Its start, duration and stop are all formatted against the
    // movie's duration, in the duration's time scale.
    return MVPStringForTimeAndDuration(MVMakeTime(0, movie.duration().timeScale), movie.duration());
}

std::string durationString(const MVMovie& movie)
{
    return MVPStringForTimeAndDuration(movie.duration(), movie.duration());
}

std::string stopTimeString(const MVMovie& movie)
{
    // A movie starts at zero, so its stop time is its duration.
    return durationString(movie);
}

double startTimeInSeconds(const MVMovie&)
{
    return 0.0;
}

double durationInSeconds(const MVMovie& movie)
{
    return MVPSecondsForTime(movie.duration());
}

double stopTimeInSeconds(const MVMovie& movie)
{
    return MVPSecondsForTime(movie.duration());
}

} // namespace MVPMovieAdditions

// ---- Tracks ----

namespace MVPTrackAdditions {

std::string mediaTypeName(uint32_t mediaType)
{
    // The keys are media type codes and the values are localized string keys. Two subtitle codes
    // share one name.
    static const std::map<uint32_t, const char*> names = {
        { MVFourCC("vide"), "mvTrackVideoTrackName" },
        { MVFourCC("soun"), "mvTrackSoundTrackName" },
        { MVFourCC("sprt"), "mvTrackSpriteTrackName" },
        { MVFourCC("MPEG"), "mvTrackMPEGTrackName" },
        { MVFourCC("flsh"), "mvTrackFlashTrackName" },
        { MVFourCC("musi"), "mvTrackMusicTrackName" },
        { MVFourCC("twen"), "mvTrackTweenTrackName" },
        { MVFourCC("tmcd"), "mvTrackTimeCodeTrackName" },
        { MVFourCC("text"), "mvTrackTextTrackName" },
        { MVFourCC("moov"), "mvTrackMovieTrackName" },
        { MVFourCC("sx3d"), "mvTrackThreeDeeTrackName" },
        { MVFourCC("skin"), "mvTrackSkinTrackName" },
        { MVFourCC("gnrc"), "mvTrackUnknownTrackName" },
        // The kinds of tracks movies of today carry, read by name rather than as their codes.
        { MVFourCC("sbtl"), "mvTrackSubtitleTrackName" },
        { MVFourCC("subt"), "mvTrackSubtitleTrackName" },
        { MVFourCC("clcp"), "mvTrackClosedCaptionTrackName" },
        { MVFourCC("hint"), "mvTrackHintTrackName" },
        { MVFourCC("strm"), "mvTrackStreamingTrackName" },
        { MVFourCC("meta"), "mvTrackMetadataTrackName" },
    };
    if (auto it = names.find(mediaType); it != names.end())
        return HXLocalizedString(it->second);
    // An unlisted type shows its own four-character code inside the localized template.
    return HXString::format(HXLocalizedString("mvTrackFourCharCodeTrackName"),
        std::vector<std::string> { HXStringFromFourCharCode(mediaType) });
}

std::string stringForList(const MVTrack& track)
{
    std::string name = track.attributeForKey(MVTrackDisplayNameAttribute).stringValue();
    if (!name.empty())
        return name;
    name = mediaTypeName(track.mediaType());
    auto movie = track.movie();
    if (!movie)
        return name;
    // The ordinal counts only the movie's tracks of the same media type, in the movie's order.
    // With three sound tracks, the second one is named with " 2" after the type name. A track
    // found on its own, or missing from the list, gets no number.
    int count = 0, position = 0;
    for (const auto& t : movie->tracks()) {
        if (t->mediaType() != track.mediaType())
            continue;
        ++count;
        if (t.get() == &track)
            position = count;
    }
    if (count >= 2 && position > 0)
        name += " " + std::to_string(position);
    return name;
}

void setStringForList(MVTrack& track, const std::string& name)
{
    track.setAttributeForKey(HXPropertyList(name), MVTrackDisplayNameAttribute);
}

std::string fullName(const MVTrack& track)
{
    return MVUserDataGetText(track.userData(), kFullNameType).value_or(std::string());
}

std::string verboseStringForList(const MVTrack& track)
{
    return withFullName(stringForList(track), fullName(track));
}

bool decoded(const MVTrack& track)
{
    return track.isEnabled();
}

void setDecoded(const std::shared_ptr<MVTrack>& track, bool flag)
{
    // A null track or an unchanged flag does nothing, so no empty undo step is registered.
    if (!track || track->isEnabled() == flag)
        return;
    auto movie = track->movie();
    if (HXUndoManager* undo = movie ? movie->undoManager() : nullptr) {
        // The undo step holds the track weakly, so the history never keeps a removed track alive.
        // It reverts through setDecoded, which registers the opposite step in turn.
        std::weak_ptr<MVTrack> weak = track;
        bool old = !flag;
        undo->registerUndo(track.get(), [weak, old] {
            if (auto t = weak.lock())
                setDecoded(t, old);
        });
    }
    track->setEnabled(flag);
}

std::string startTimeString(const MVTrack& track)
{
    return MVPStringForTimeAndDuration(rangeInMovie(track).time, movieDuration(track));
}

std::string durationString(const MVTrack& track)
{
    return MVPStringForTimeAndDuration(rangeInMovie(track).duration, movieDuration(track));
}

std::string stopTimeString(const MVTrack& track)
{
    return MVPStringForTimeAndDuration(MVTimeRangeEnd(rangeInMovie(track)), movieDuration(track));
}

std::string timeCodeStartString(const MVTrack& track)
{
    return timeCodeAt(track, MVTimeInScale(rangeInMovie(track).time, track.timeScale()).timeValue);
}

std::string timeCodeStopString(const MVTrack& track)
{
    // The last unit inside the range.
    return timeCodeAt(
        track, MVTimeInScale(MVTimeRangeEnd(rangeInMovie(track)), track.timeScale()).timeValue - 1);
}

double startTimeInSeconds(const MVTrack& track)
{
    return MVPSecondsForTime(rangeInMovie(track).time);
}

double durationInSeconds(const MVTrack& track)
{
    return MVPSecondsForTime(rangeInMovie(track).duration);
}

double stopTimeInSeconds(const MVTrack& track)
{
    return MVPSecondsForTime(MVTimeRangeEnd(rangeInMovie(track)));
}

} // namespace MVPTrackAdditions

// ---- By key ----

namespace {

using MovieGetter = std::function<HXPropertyList(const MVMovie&)>;
using TrackGetter = std::function<HXPropertyList(const MVTrack&)>;

template<typename F> auto text(F f)
{
    // A generic lambda, so one wrapper serves both maps. It turns a string, bool, number or
    // integer result into a property list value.
    return [f](const auto& object) { return HXPropertyList(f(object)); };
}

const std::map<std::string, MovieGetter>& movieGetters()
{
    namespace M = MVPMovieAdditions;
    // The map is built on first use. Its keys are the column keys the table asks for.
    static const std::map<std::string, MovieGetter> getters = {
        { "stringForList", text(M::stringForList) },
        { "verboseStringForList", text(M::verboseStringForList) },
        { "startTimeString", text(M::startTimeString) },
        { "durationString", text(M::durationString) },
        { "stopTimeString", text(M::stopTimeString) },
        { "startTimeInSeconds", text(M::startTimeInSeconds) },
        { "durationInSeconds", text(M::durationInSeconds) },
        { "stopTimeInSeconds", text(M::stopTimeInSeconds) },
        { "dataSizeString", text([](const MVMovie& m) { return M::dataSizeString(m); }) },
        { "dataRateString", text([](const MVMovie& m) { return M::dataRateString(m); }) },
        { "sampleCount", text([](const MVMovie& m) { return M::sampleCount(m); }) },
    };
    return getters;
}

const std::map<std::string, TrackGetter>& trackGetters()
{
    namespace T = MVPTrackAdditions;
    static const std::map<std::string, TrackGetter> getters = {
        { "stringForList", text(T::stringForList) },
        { "verboseStringForList", text(T::verboseStringForList) },
        { "decoded", text(T::decoded) },
        { "startTimeString", text(T::startTimeString) },
        { "durationString", text(T::durationString) },
        { "stopTimeString", text(T::stopTimeString) },
        { "timeCodeStartString", text(T::timeCodeStartString) },
        { "timeCodeStopString", text(T::timeCodeStopString) },
        { "startTimeInSeconds", text(T::startTimeInSeconds) },
        { "durationInSeconds", text(T::durationInSeconds) },
        { "stopTimeInSeconds", text(T::stopTimeInSeconds) },
        { "dataSizeString", text([](const MVTrack& t) { return T::dataSizeString(t); }) },
        { "dataRateString", text([](const MVTrack& t) { return T::dataRateString(t); }) },
        { "sampleCount", text([](const MVTrack& t) { return T::sampleCount(t); }) },
        { "framesPerSecond", text([](const MVTrack& t) { return T::framesPerSecond(t); }) },
        { "mediaType", text([](const MVTrack& t) { return HXStringFromFourCharCode(t.mediaType()); }) },
        { "trackID", text([](const MVTrack& t) { return int64_t(t.trackID()); }) },
        { "layer", text([](const MVTrack& t) { return int64_t(t.layer()); }) },
        // Empty (the placeholder shows) for a track of no particular language.
        { "languageString",
            text([](const MVTrack& t) { return languageNameOfTrack(t).value_or(std::string()); }) },
    };
    return getters;
}

} // namespace

HXPropertyList MVPPropertyValueForKey(const MVPInspectedObject& object, const std::string& key)
{
    // Tracks are checked before movies. An unknown key, or an object that is neither, yields an
    // empty property list.
    if (object.isTrack()) {
        auto it = trackGetters().find(key);
        return it == trackGetters().end() ? HXPropertyList() : it->second(*object.track());
    }
    if (object.isMovie()) {
        auto it = movieGetters().find(key);
        return it == movieGetters().end() ? HXPropertyList() : it->second(*object.movie());
    }
    return {};
}

bool MVPSetPropertyValueForKey(
    const MVPInspectedObject& object, const HXPropertyList& value, const std::string& key)
{
    // A name is accepted only as a string value. For an object that is neither track nor movie,
    // the name write reports false.
    if (key == "stringForList" && value.isString()) {
        if (object.isTrack())
            MVPTrackAdditions::setStringForList(*object.track(), value.stringValue());
        else if (object.isMovie())
            MVPMovieAdditions::setStringForList(*object.movie(), value.stringValue());
        else
            return false;
        return true;
    }
    // The decoded flag is writable for tracks only. Any other key or object reports false, which
    // tells the caller the edit was not taken.
    if (key == "decoded" && object.isTrack()) {
        MVPTrackAdditions::setDecoded(object.track(), value.boolValue());
        return true;
    }
    return false;
}
