// Languages, alternate groups and subtitles of a movie's tracks.
#include "platform/basekit/locale.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_links.h"
#include "platform/mvkit/playback/closed_caption_reader.h"
#include "platform/mvkit/playback/media_sample_source.h"

#include <algorithm>

// Works out which language each track of a movie speaks, and switches between tracks that offer
// the same choice. A track's language becomes a three-letter ISO code, taken from an extended tag,
// the packed letters or a classic code. choosePreferredLanguage compares those codes with the
// wanted languages within each alternate group, and within the sound tracks of no group taken
// together. setMovieLanguage enables the chosen track and disables the rest of its group. Subtitle
// tracks are picked by media type, leaving out chapter and href tracks; closed captions come from
// an enabled caption track or from a video track whose pictures carry them, remembered per track
// in _captionCarriers.
uint32_t MVTrack::isoLanguageCode() const
{
    uint16_t stored = language();
    // Values below 0x400 are classic codes; from 0x400 up the value holds three letters of five
    // bits each.
    if (stored < 0x400) {
        // A classic language code (what .mov files store for the languages it has): its
        // ISO 639-2 letters.
        auto identifier = HXLocale::canonicalLocaleIdentifierFromLanguageCode(stored, HXLocaleAnyRegion);
        auto letters = identifier ? HXLocale::ISO3LanguageCodeForIdentifier(*identifier) : std::nullopt;
        if (!letters)
            return 0;
        uint32_t code = 0;
        for (int i = 0; i < 3; ++i)
            code |= uint32_t(uint8_t((*letters)[size_t(i)])) << (24 - 8 * i);
        return code;
    }
    // Three letters packed five bits each; anything else (0x7FFF, unspecified) names no language.
    uint32_t code = 0;
    for (int i = 0; i < 3; ++i) {
        // Example: a field of 5 gives 5 + 0x60 = 'e'; a field of 0 gives 0x60, just below 'a', so
        // the whole code is 0.
        uint32_t letter = ((stored >> (10 - 5 * i)) & 0x1F) + 0x60;
        if (letter < 'a' || letter > 'z')
            return 0;
        code |= letter << (24 - 8 * i);
    }
    return code;
}

std::string MVTrack::extendedLanguageTagString() const
{
    if (!_media)
        return {};
    // Only the first 'elng' child with at least four bytes is read; a shorter one is skipped.
    for (auto& atom : _media->storedDescription().unknownChildren) {
        if (atom.type != MVFourCC("elng") || atom.payload.size() < 4)
            continue;
        // Version and flags, then a NUL-terminated tag.
        std::string tag(atom.payload.begin() + 4, atom.payload.end());
        // Without a NUL, find returns npos and substr keeps the whole rest of the payload.
        return tag.substr(0, tag.find('\0'));
    }
    return {};
}

std::vector<std::shared_ptr<MVTrack>> MVMovie::audioLanguageTracks() const
{
    auto sound = std::vector<std::shared_ptr<MVTrack>>();
    for (auto& t : _tracks)
        if (t->hasAudio())
            sound.push_back(t);
    // With fewer than two sound tracks there is nothing to choose, so the list is empty rather
    // than holding one track.
    if (sound.size() < 2)
        return {};
    return sound;
}

std::vector<std::shared_ptr<MVTrack>> MVMovie::alternateTracks() const
{
    // Subtitles are chosen among themselves (subtitleTracks), not as a language of the movie.
    auto subtitles = subtitleTracks();
    std::vector<std::shared_ptr<MVTrack>> out;
    // Group 0 means no alternate group; a subtitle track stays out even when it has a group.
    for (auto& t : _tracks)
        if (t->alternateGroup() != 0 && std::find(subtitles.begin(), subtitles.end(), t) == subtitles.end())
            out.push_back(t);
    return out;
}

std::vector<std::shared_ptr<MVTrack>> MVMovie::subtitleTracks() const
{
    // Text shown over the picture: subtitle media and text tracks, except those that hold chapters or links.
    std::vector<std::shared_ptr<MVTrack>> chapters;
    // Each track's 'chap' references, counted from 1, name chapter tracks; a reference that
    // resolves to no track is skipped.
    for (auto& t : _tracks)
        for (int i = 1; i <= t->referenceCount(MVFourCC("chap")); ++i)
            if (auto c = t->referenceTrack(MVFourCC("chap"), i))
                chapters.push_back(c);
    std::vector<std::shared_ptr<MVTrack>> out;
    for (auto& t : _tracks) {
        // Neither are chapter names nor the links of an href track.
        if (std::find(chapters.begin(), chapters.end(), t) != chapters.end() || MVTrackIsHrefTrack(*t))
            continue;
        uint32_t type = t->mediaType();
        if (type == MVFourCC("sbtl") || type == MVFourCC("subt") || type == MVFourCC("text"))
            out.push_back(t);
    }
    return out;
}

bool MVMovie::subtitlesVisible() const
{
    auto list = subtitleTracks();
    return std::any_of(list.begin(), list.end(), [](auto& t) { return t->isEnabled(); });
}

void MVMovie::setSubtitlesVisible(bool visible)
{
    auto list = subtitleTracks();
    if (list.empty())
        return;
    // Hiding disables every subtitle track; showing enables the first one only when none is
    // enabled, so a track already chosen stays on.
    if (!visible) {
        for (auto& t : list)
            t->setEnabled(false);
    } else if (!subtitlesVisible()) {
        list.front()->setEnabled(true);
    }
}

std::shared_ptr<MVTrack> MVMovie::closedCaptionTrack() const
{
    // An enabled caption track wins over any video track that carries captions.
    for (const auto& t : _tracks)
        if (t->mediaType() == MVClosedCaptionMediaType && t->isEnabled())
            return t;
    for (const auto& t : _tracks) {
        if (t->mediaType() != MVFourCC("vide") || !t->isEnabled() || !t->media())
            continue;
        // Whether a video track's pictures carry captions is cached by track, matched through the
        // locked weak pointer, so the samples are scanned once per track.
        auto known = std::find_if(_captionCarriers.begin(), _captionCarriers.end(),
            [&](const auto& entry) { return entry.first.lock() == t; });
        if (known == _captionCarriers.end()) {
            MVMediaSampleSource source(*t);
            _captionCarriers.emplace_back(t, MVClosedCaptionReader::picturesCarryCaptions(source));
            known = std::prev(_captionCarriers.end());
        }
        if (known->second)
            return t;
    }
    return nullptr;
}

bool MVMovie::closedCaptionsVisible() const
{
    auto track = closedCaptionTrack();
    return track && track->attributeForKey(MVTrackClosedCaptionDisplayAttribute).boolValue();
}

void MVMovie::setClosedCaptionsVisible(bool visible)
{
    auto track = closedCaptionTrack();
    // When the attribute already has the value, nothing is set and no notification is posted.
    if (!track || track->attributeForKey(MVTrackClosedCaptionDisplayAttribute).boolValue() == visible)
        return;
    track->setAttributeForKey(visible, MVTrackClosedCaptionDisplayAttribute);
    postNotification(MVMovieClosedCaptionsDidChangeNotification);
}

void MVMovie::setMovieLanguage(const std::shared_ptr<MVTrack>& track)
{
    // A null track or one of another movie changes nothing.
    if (!track || track->movie().get() != this)
        return;
    for (auto& t : _tracks) {
        // For a grouped track the group is its alternate group; for a track of no group it is
        // every sound track, grouped ones included. A track of no group without sound matches
        // nothing, so nothing changes.
        bool sameGroup = track->alternateGroup() != 0 ? t->alternateGroup() == track->alternateGroup()
                                                      : t->hasAudio() && track->hasAudio();
        if (sameGroup)
            t->setEnabled(t == track);
    }
}

void MVMovie::setLanguage(int64_t language)
{
    std::vector<int16_t> groups;
    for (auto& t : _tracks)
        if (t->alternateGroup() != 0
            && std::find(groups.begin(), groups.end(), t->alternateGroup()) == groups.end())
            groups.push_back(t->alternateGroup());
    for (auto group : groups) {
        for (auto& t : _tracks) {
            // In each group the first track whose language equals `language` is chosen; a group
            // without one is left as it is.
            if (t->alternateGroup() == group && t->language() == language) {
                setMovieLanguage(t);
                break;
            }
        }
    }
}

void MVMovie::setSubtitles(const std::shared_ptr<MVTrack>& track)
{
    // A null track, or one that is no subtitle track, disables all subtitle tracks.
    for (auto& t : subtitleTracks())
        t->setEnabled(t == track);
}

void MVMovie::setSubtitlesLanguage(int64_t language)
{
    // The first match wins; when no track matches, nothing changes.
    for (auto& t : subtitleTracks()) {
        if (t->language() == language) {
            setSubtitles(t);
            return;
        }
    }
}

std::string MVMovie::trackLanguageCode(const MVTrack& track)
{
    // The extended tag comes first, then the packed letters, then the classic code.
    if (std::string tag = track.extendedLanguageTagString(); !tag.empty())
        if (auto code = HXLocale::ISO639TerminologyCode(tag); !code.empty())
            return code;
    if (uint32_t packed = track.isoLanguageCode()) {
        std::string code { char(packed >> 24), char(packed >> 16), char(packed >> 8) };
        // "und" (undetermined) names no language, so the result is empty.
        return code == "und" ? std::string() : HXLocale::ISO639TerminologyCode(code);
    }
    if (auto identifier
        = HXLocale::canonicalLocaleIdentifierFromLanguageCode(track.language(), HXLocaleAnyRegion))
        return HXLocale::ISO639TerminologyCode(*identifier);
    return {};
}

void MVMovie::choosePreferredLanguage(const std::vector<std::string>& languages)
{
    std::vector<std::string> wanted;
    // The codes keep the caller's order, so in each group the earliest wanted language with a
    // matching track wins.
    for (const auto& language : languages)
        if (auto code = HXLocale::ISO639TerminologyCode(language); !code.empty())
            wanted.push_back(code);
    if (wanted.empty())
        return;
    // The groups to choose in: each alternate group, and the sound tracks of no group together (the
    // language menu offers those as one choice too).
    std::vector<std::vector<std::shared_ptr<MVTrack>>> groups;
    std::vector<int16_t> ids;
    std::vector<std::shared_ptr<MVTrack>> ungroupedSound;
    for (const auto& t : _tracks) {
        if (t->alternateGroup() == 0) {
            if (t->hasAudio())
                ungroupedSound.push_back(t);
            continue;
        }
        auto it = std::find(ids.begin(), ids.end(), t->alternateGroup());
        if (it == ids.end()) {
            ids.push_back(t->alternateGroup());
            groups.push_back({ t });
        } else {
            groups[size_t(it - ids.begin())].push_back(t);
        }
    }
    // The ungrouped sound tracks are added as the last group even when empty; the size check below
    // skips that.
    groups.push_back(std::move(ungroupedSound));
    for (const auto& group : groups) {
        // A group of one track offers no choice.
        if (group.size() < 2)
            continue;
        std::shared_ptr<MVTrack> chosen;
        for (const auto& code : wanted) {
            for (const auto& t : group)
                if (trackLanguageCode(*t) == code) {
                    chosen = t;
                    break;
                }
            if (chosen)
                break;
        }
        // The chosen one plays, alone in its group.
        bool othersPlay = std::any_of(
            group.begin(), group.end(), [&](const auto& t) { return t != chosen && t->isEnabled(); });
        // Example: a group of A (English, enabled) and B (French, disabled), with French wanted: B
        // is chosen and is off, so setMovieLanguage enables B and disables A. A group already
        // playing only its chosen track is left alone.
        if (chosen && (!chosen->isEnabled() || othersPlay))
            setMovieLanguage(chosen);
    }
}
