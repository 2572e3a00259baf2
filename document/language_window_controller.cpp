/*
 * Turns language tags and language codes into display names, and keeps a movie's chooser lists of
 * language tracks current. setMovie registers an observer for the movie's edit notifications and
 * scans at once. Each notification, including the ones postMovieEdited sends after
 * setLanguageFromTrack or setLanguage, reaches movieEdited and rebuilds the lists. updateLanguages
 * takes its tracks from the subclass's tracksToScan and splits them into the auto-selection and
 * excluded lists. It stable-sorts both lists by name and records the last enabled track as the
 * current one.
 */
#include "document/language_window_controller.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/locale.h"

#include <algorithm>
#include <cctype>

namespace {

// Empty parts are kept and the result is never empty: "fr-CA" gives {"fr", "CA"}, "en--US" gives
// {"en", "", "US"}, and "" gives {""}, so parts[0] is always there for the callers.
std::vector<std::string> splitTag(const std::string& tag)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : tag) {
        if (c == '-' || c == '_') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string lowercased(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string uppercased(std::string text)
{
    for (auto& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string capitalized(std::string text)
{
    text = lowercased(std::move(text));
    if (!text.empty())
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

bool lessIgnoringCase(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    return lowercased(a.value_or(std::string())) < lowercased(b.value_or(std::string()));
}

bool isLetters(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

} // namespace

std::optional<std::string> localeNameForLanguageTag(const std::string& tag)
{
    auto parts = splitTag(tag);
    std::map<std::string, std::string> components;
    // A part is stored only when it has exactly `length` letters, so a wrong guess costs nothing:
    // for "zh-Hant" the country take fails on four letters and the script take keeps "Hant".
    auto take = [&components](const char* key, const std::string& part, size_t length) {
        if (part.size() == length && isLetters(part))
            components[key] = part;
    };
    if (parts.size() == 2) {
        take(HXLocaleLanguageCode, parts[0], 2);
        take(HXLocaleCountryCode, parts[1], 2);
        take(HXLocaleScriptCode, parts[1], 4);
    } else if (parts.size() == 3) {
        take(HXLocaleLanguageCode, parts[0], 2);
        take(HXLocaleScriptCode, parts[1], 4);
        take(HXLocaleCountryCode, parts[2], 2);
    } else {
        take(HXLocaleLanguageCode, parts[0], 2);
    }
    // Case is normalized before the identifier is built, so "FR-ca" yields language "fr" and
    // country "CA", and a script "hANT" becomes "Hant".
    if (components.count(HXLocaleLanguageCode))
        components[HXLocaleLanguageCode] = lowercased(components[HXLocaleLanguageCode]);
    if (components.count(HXLocaleCountryCode))
        components[HXLocaleCountryCode] = uppercased(components[HXLocaleCountryCode]);
    if (components.count(HXLocaleScriptCode))
        components[HXLocaleScriptCode] = capitalized(components[HXLocaleScriptCode]);
    std::string identifier = HXLocale::localeIdentifierFromComponents(components);
    if (identifier.empty())
        return std::nullopt;
    return HXLocale::displayNameForIdentifier(identifier);
}

std::string stringForLanguageTag(const std::string& tag)
{
    if (auto name = localeNameForLanguageTag(tag))
        return *name;
    return HXLocalizedString("mvpSoundUnknown");
}

std::optional<std::string> stringForLanguageCode(int64_t code)
{
    std::string identifier;
    // Codes from 1 to 1023 go through the classic-number table; any other value, negative ones
    // included, is read as packed letters.
    if (code >= 1 && code <= 1023) {
        auto classic = HXLocale::canonicalLocaleIdentifierFromLanguageCode(int(code), HXLocaleAnyRegion);
        if (!classic)
            return std::nullopt;
        identifier = *classic;
    } else {
        // Only the low 32 bits survive the cast; shifts of 24, 16 and 8 take its three high bytes,
        // and the lowest byte is ignored.
        auto packed = uint32_t(code);
        identifier = { char(packed >> 24), char(packed >> 16), char(packed >> 8) };
        // Code 0 (and anything else that is no three letters) names no language.
        if (!isLetters(identifier))
            return std::nullopt;
        identifier = lowercased(identifier);
    }
    return HXLocale::displayNameForIdentifier(identifier);
}

bool languageTrackSort(const std::shared_ptr<MVTrack>& a, const std::shared_ptr<MVTrack>& b)
{
    std::string tagA = a->extendedLanguageTagString();
    std::string tagB = b->extendedLanguageTagString();
    // Tags are compared only when both tracks have one, so the two sides are always named by the
    // same kind of source.
    if (!tagA.empty() && !tagB.empty()) {
        auto nameA = localeNameForLanguageTag(tagA);
        auto nameB = localeNameForLanguageTag(tagB);
        // When neither tag yields a name, the codes decide; a missing name compares as an empty
        // string and sorts first.
        if (nameA || nameB)
            return lessIgnoringCase(nameA, nameB);
    }
    return lessIgnoringCase(
        stringForLanguageCode(a->isoLanguageCode()), stringForLanguageCode(b->isoLanguageCode()));
}

// ---- MVPLanguageChooser ----

MVPLanguageChooser::~MVPLanguageChooser()
{
    stopObserving();
}

void MVPLanguageChooser::stopObserving()
{
    // Resetting the token to 0 keeps a later call, from setMovie or the destructor, from removing
    // the same observer twice.
    if (_editObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_editObserver);
    _editObserver = 0;
}

void MVPLanguageChooser::setMovie(const std::shared_ptr<MVMovie>& movie)
{
    // The old movie's observer must go first: its callback captures a raw `this`, and it would
    // otherwise rebuild these lists from another movie's edits.
    stopObserving();
    _movie = movie;
    if (_movie) {
        _editObserver = HXNotificationCenter::defaultCenter().addObserver(
            this, MVMovieEditedNotification, _movie.get(), [this](const HXNotification&) { movieEdited(); });
    }
    updateLanguages();
}

void MVPLanguageChooser::movieEdited()
{
    // updateLanguages clears the flag again at its end, so needsUpdate reads true only while this
    // rebuild runs.
    _updateLanguages = true;
    updateLanguages();
}

void MVPLanguageChooser::updateLanguages()
{
    // Nothing is kept of the last scan: with no enabled track there is no current one.
    _selectedLanguageTrack.reset();
    std::vector<std::shared_ptr<MVTrack>> languages;
    std::vector<std::shared_ptr<MVTrack>> excluded;
    languages.reserve(5);
    excluded.reserve(5);
    if (_movie) {
        // Every track lands in exactly one list, and the enabled test is independent of that
        // choice, so the current track may be an excluded one.
        for (const auto& track : tracksToScan()) {
            if (track->isEnabled())
                _selectedLanguageTrack = track;
            (track->isExcludedFromAutoSelection() ? excluded : languages).push_back(track);
        }
    }
    // A stable sort keeps movie order among tracks whose names compare equal.
    if (languages.size() > 1)
        std::stable_sort(languages.begin(), languages.end(), languageTrackSort);
    if (excluded.size() > 1)
        std::stable_sort(excluded.begin(), excluded.end(), languageTrackSort);
    setLanguageTracks(std::move(languages));
    setExcludedTracks(std::move(excluded));
    _updateLanguages = false;
}

std::optional<std::string> languageNameOfTrack(const MVTrack& track)
{
    if (std::string tag = track.extendedLanguageTagString(); !tag.empty())
        if (auto name = localeNameForLanguageTag(tag))
            return name;
    // A classic number in language() wins; otherwise the ISO code is used, whatever language()
    // holds.
    int64_t code
        = track.language() >= 1 && track.language() <= 1023 ? track.language() : track.isoLanguageCode();
    return stringForLanguageCode(code);
}

std::string MVPLanguageChooser::localeStringForLanguageTrack(const MVTrack& track) const
{
    return languageNameOfTrack(track).value_or(HXLocalizedString("mvpSoundUnknown"));
}

void MVPLanguageChooser::postMovieEdited()
{
    // The notification names the movie as its object, so this chooser's own observer receives it
    // too and rebuilds its lists.
    if (_movie)
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification(MVMovieEditedNotification, _movie.get()));
}

// ---- MVPLanguageWindowController ----

std::shared_ptr<MVPLanguageWindowController> MVPLanguageWindowController::languageWindowControllerWithMovie(
    const std::shared_ptr<MVMovie>& movie)
{
    auto controller = std::make_shared<MVPLanguageWindowController>();
    controller->setMovie(movie);
    return controller;
}

MVPLanguageWindowController::~MVPLanguageWindowController() = default;

std::vector<std::shared_ptr<MVTrack>> MVPLanguageWindowController::tracksToScan() const
{
    // movie() must be set; updateLanguages calls this only after checking _movie.
    auto tracks = movie()->audioLanguageTracks();
    return tracks.empty() ? movie()->alternateTracks() : tracks;
}

void MVPLanguageWindowController::setLanguageFromTrack(const std::shared_ptr<MVTrack>& track)
{
    // A track from another movie, or a null one, is ignored without notifying anyone.
    if (!movie() || !track || track->movie() != movie())
        return;
    if (movie()->hasSubtitles()) {
        movie()->setMovieLanguage(track);
    } else {
        movie()->setLanguage(track->language());
        // Another track of the same language may have been chosen (or none, for tracks outside alternate
        // groups): the track asked for is the one that plays.
        if (!track->isEnabled())
            movie()->setMovieLanguage(track);
    }
    // The posted edit makes the observer rebuild the lists, so currentLanguageTrack follows the
    // new choice.
    postMovieEdited();
}

void MVPLanguageWindowController::setLanguage(int64_t language)
{
    if (!movie())
        return;
    movie()->setLanguage(language);
    postMovieEdited();
}
