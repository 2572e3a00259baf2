/*
 * Implements the "Track Settings" pane on top of the key-value pane. Each bound control names a
 * key: values flow out to the control through valueForKey, and back to the track through
 * validateValue and takeValueForKey. The chapter, alternate and language pop-ups carry track IDs
 * or language codes as item tags, with 0 meaning none in the two track menus. view() builds the
 * controls once. startInspection fills the track menus, turns the bindings on and observes the
 * movie so the chapter menu follows changes; stopInspection undoes both and is also run by the
 * destructor.
 */
#include "track_playback_options_pane.h"

#include "pane_views.h"
#include "track_languages.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/track.h"

namespace {

// The reference type of chapter links; the pane reads and writes only the first reference of this
// type.
constexpr uint32_t kChapterReference = MVFourCC("chap");
constexpr uint32_t kTextType = MVFourCC("text");

// Returns null when the track has no movie, is in no group (0), or is alone in its group. It never
// returns the track itself, since the walk stops one step before coming back to it.
std::shared_ptr<MVTrack> alternateOf(const MVTrack& track)
{
    auto movie = track.movie();
    if (!movie || track.alternateGroup() == 0)
        return nullptr;
    // The next track of the group, in track order, coming round to the first.
    const auto& tracks = movie->tracks();
    // index() is treated as 1-based. For example, with four tracks and this one at index 2 (self
    // 1), positions 2, 3 and 0 are tried in that order.
    int self = track.index() - 1;
    for (size_t step = 1; step < tracks.size(); ++step) {
        const auto& t = tracks[(size_t(self) + step) % tracks.size()];
        if (t->alternateGroup() == track.alternateGroup())
            return t;
    }
    return nullptr;
}

} // namespace

MVPTrackPlaybackOptionsPane::MVPTrackPlaybackOptionsPane(
    std::shared_ptr<MVTrack> track, std::shared_ptr<HXBundle> bundle, MVPPaneHost* host)
    : MVPKeyValuePane(track->movie())
    , _track(std::move(track))
    , _bundle(std::move(bundle))
    , _host(host)
{
}

MVPTrackPlaybackOptionsPane::~MVPTrackPlaybackOptionsPane()
{
    // Removes the observers, whose blocks capture this, and turns the bindings off.
    stopInspection();
}

HXPropertyList MVPTrackPlaybackOptionsPane::valueForKey(const std::string& key) const
{
    if (key == "chapterTrackID") {
        auto chapters = _track->referenceTrack(kChapterReference, 1);
        // 0 means no chapter track, matching the tag of the "None" item.
        return int64_t(chapters ? chapters->trackID() : 0);
    }
    if (key == "alternateTrackID") {
        auto alternate = alternateOf(*_track);
        return int64_t(alternate && alternate != _track ? alternate->trackID() : 0);
    }
    if (key == "language")
        return int64_t(_track->language());
    if (key == "cacheHint")
        return _track->attributeForKey(MVTrackNeverPurgeTrackAttribute).boolValue();
    if (key == "preload")
        return _track->attributeForKey(MVTrackPreloadTrackAttribute).boolValue();
    // Unknown keys give an empty value, which validateValue then rejects as a null current value.
    return {};
}

bool MVPTrackPlaybackOptionsPane::validateValue(HXPropertyList& value, const std::string& key, const HXPropertyList& current)
{
    // Rejects values for keys this pane does not serve (null current value) and anything that is
    // neither a number nor a boolean.
    if (current.isNull() || !(value.isNumber() || value.isBoolean()))
        return false;
    // The base check's result is not used; only the rules below decide.
    MVPKeyValuePane::validateValue(value, key, current);
    auto movie = _track->movie();
    if (key == "chapterTrackID" || key == "alternateTrackID") {
        int64_t id = value.integerValue();
        // 0 is always accepted, since it stands for "None" and clears the link.
        if (id == 0)
            return true;
        // IDs outside 1 to 0xFFFFFFFF are not looked up, so a negative or oversized number fails
        // instead of wrapping in the uint32_t cast.
        auto other = movie && id > 0 && id <= 0xFFFFFFFF ? movie->trackByID(uint32_t(id)) : nullptr;
        if (!other || other == _track)
            return false;
        // Any other track may be an alternate, but a chapter track must be a text track.
        return key == "alternateTrackID" || other->mediaType() == kTextType;
    }
    if (key == "language")
        return value.integerValue() >= 0 && value.integerValue() <= 0xFFFF;
    return true;
}

void MVPTrackPlaybackOptionsPane::takeValueForKey(const HXPropertyList& value, const std::string& key)
{
    auto movie = _track->movie();
    if (key == "chapterTrackID") {
        auto chapters = value.integerValue() && movie ? movie->trackByID(uint32_t(value.integerValue())) : nullptr;
        // Choosing None when there is no chapter reference changes nothing, so the method returns
        // before the edit is announced.
        if (_track->referenceCount(kChapterReference) == 0 && !chapters)
            return;
        _track->setReference(chapters, kChapterReference, 1);
    } else if (key == "alternateTrackID") {
        auto other = value.integerValue() && movie ? movie->trackByID(uint32_t(value.integerValue())) : nullptr;
        // None takes this track out of its group; the other tracks keep theirs.
        if (!other) {
            _track->setAlternateGroup(0);
        } else {
            int16_t group = other->alternateGroup();
            // When the other track is in no group, both tracks get a new group one above the
            // highest in use; for example, with groups 0, 2 and 3 in the movie, both tracks get 4.
            // movie is non-null here because other came from it.
            if (group == 0) {
                for (const auto& t : movie->tracks())
                    group = std::max(group, t->alternateGroup());
                ++group;
                other->setAlternateGroup(group);
            }
            _track->setAlternateGroup(group);
        }
    } else if (key == "language") {
        // Validation has already kept the value within 0 to 0xFFFF.
        setLanguage(uint16_t(value.integerValue()));
    } else if (key == "cacheHint") {
        _track->setAttributeForKey(value.boolValue(), MVTrackNeverPurgeTrackAttribute);
    } else if (key == "preload") {
        _track->setAttributeForKey(value.boolValue(), MVTrackPreloadTrackAttribute);
    }
    // Each of these is kept in the movie's file: the document hears of it as an edit and counts it, its
    // undo being registered already.
    if (movie)
        movie->movieChanged();
}

void MVPTrackPlaybackOptionsPane::setLanguage(uint16_t code)
{
    _track->setLanguage(code);
    // Readers take an extended language atom before the header's code: one naming another language
    // would hide the new one, so it goes (undo brings it back).
    const auto& media = _track->media();
    const std::string tag = _track->extendedLanguageTagString();
    if (media && !tag.empty() && MVPISOLanguageForTag(tag) != MVPISOLanguageForCode(code)) {
        auto& description = media->storedDescription();
        // Both lists are copied before the change so the undo call can restore them exactly.
        auto before = std::make_pair(description.childOrder, description.unknownChildren);
        auto& children = description.unknownChildren;
        auto it = std::find_if(children.begin(), children.end(),
            [](const MVRawAtom& atom) { return atom.type == MVFourCC("elng"); });
        // In the child order 0 stands for the next unknown child: the atom's own 0 goes with it.
        auto unknownIndex = it - children.begin();
        auto& order = description.childOrder;
        // Walks the child order and counts the 0 entries down to the atom's position among the
        // unknown children. For example, with order {3, 0, 5, 0} and the atom as the second
        // unknown child (index 1), the first 0 brings the count to 0 and the second 0 matches and
        // is erased.
        for (auto o = order.begin(); o != order.end(); ++o)
            if (*o == 0 && unknownIndex-- == 0) {
                order.erase(o);
                break;
            }
        children.erase(it);
        if (auto* manager = undoManager())
            manager->registerUndo(this, [this, before] {
                if (const auto& m = _track->media()) {
                    m->storedDescription().childOrder = before.first;
                    m->storedDescription().unknownChildren = before.second;
                }
                setupLanguageMenu();
            });
    }
    setupLanguageMenu();
}

void MVPTrackPlaybackOptionsPane::setupLanguageMenu()
{
    // Does nothing until view() has made the pop-up.
    if (!languagePopup)
        return;
    const uint16_t current = _track->language();
    const std::string tag = _track->extendedLanguageTagString();
    auto menu = std::make_shared<HXMenu>();
    // Each item's tag is its language code, so selecting by tag below picks the track's language.
    for (const auto& language : MVPLanguageItems(current, MVPLocalizedString(_bundle, "Unspecified"))) {
        std::string title = language.title;
        // The extended tag names the track's language more closely ("French (Canada)").
        if (language.code == current && !tag.empty())
            if (auto name = MVPLanguageTagName(tag); !name.empty())
                title = name;
        auto item = std::make_shared<HXMenuItem>(title, HXSelector(), "");
        item->setTag(long(language.code));
        menu->addItem(item);
    }
    languagePopup->setMenu(menu);
    languagePopup->selectItemWithTag(long(current));
}

void MVPTrackPlaybackOptionsPane::fillTrackMenu(
    HXPopUpButton& popup, const std::vector<std::shared_ptr<MVTrack>>& tracks, uint32_t selected)
{
    auto menu = std::make_shared<HXMenu>();
    // The "None" item is tagged 0, the value that means no linked track.
    auto none = std::make_shared<HXMenuItem>(MVPLocalizedString(_bundle, "None"), HXSelector(), "");
    none->setTag(0);
    menu->addItem(none);
    menu->addItem(HXMenuItem::separatorItem());
    for (const auto& t : tracks) {
        // The title is the host's description of the track when it gives a string; otherwise it is
        // "Track" followed by the ID, such as "Track 3".
        HXPropertyList title = _host ? _host->valueForKey(MVPInspectedObject(t), "verboseStringForList") : HXPropertyList();
        std::string text = title.isString() ? title.stringValue() : "Track " + std::to_string(t->trackID());
        auto item = std::make_shared<HXMenuItem>(text, HXSelector(), "");
        item->setTag(long(t->trackID()));
        menu->addItem(item);
    }
    popup.setMenu(menu);
    // With no candidate tracks the pop-up is disabled and holds only None.
    popup.setEnabled(!tracks.empty());
    // When no item has the selected ID, the first item, None, is selected instead.
    if (!popup.selectItemWithTag(long(selected)))
        popup.selectItemAtIndex(0);
}

void MVPTrackPlaybackOptionsPane::setupChapterMenu()
{
    auto movie = _track->movie();
    if (!chapterPopup || !movie)
        return;
    // Only text tracks are offered as chapters, matching the rule in validateValue.
    fillTrackMenu(*chapterPopup, movie->tracksOfMediaType(kTextType), uint32_t(valueForKey("chapterTrackID").integerValue()));
}

void MVPTrackPlaybackOptionsPane::setupAlternateMenu()
{
    auto movie = _track->movie();
    if (!alternatePopup || !movie)
        return;
    std::vector<std::shared_ptr<MVTrack>> others;
    // Every other track, whatever its media type, is offered as an alternate.
    for (const auto& t : movie->tracks())
        if (t != _track)
            others.push_back(t);
    fillTrackMenu(*alternatePopup, others, uint32_t(valueForKey("alternateTrackID").integerValue()));
}

std::shared_ptr<HXView> MVPTrackPlaybackOptionsPane::view()
{
    if (_view)
        return _view;
    auto text = [this](const char* key) { return MVPLocalizedString(_bundle, key); };
    _view = std::make_shared<HXView>(HXRect { {}, { 544, 255 } });
    struct Row {
        const char* label;
        std::shared_ptr<HXPopUpButton>* popup;
        const char* key;
    } rows[] = { { "Chapters", &chapterPopup, "chapterTrackID" }, { "Alternate", &alternatePopup, "alternateTrackID" },
        { "Language", &languagePopup, "language" } };
    // Rows are laid out 32 points apart from the top, and the two checkboxes follow below the last
    // row.
    double y = 216;
    for (const auto& row : rows) {
        _view->addSubview(MVPMakeLabel(HXRect { { 8, y + 4 }, { 120, 18 } }, text(row.label), 1));
        *row.popup = std::make_shared<HXPopUpButton>(HXRect { { 134, y }, { 260, 24 } });
        _view->addSubview(*row.popup);
        y -= 32;
    }
    // The language menu depends only on the track, so it is filled now; the two track menus are
    // filled in startInspection.
    setupLanguageMenu();
    auto cache = MVPMakeCheckBox(HXRect { { 134, y }, { 260, 18 } }, text("Cache Hint"));
    auto preload = MVPMakeCheckBox(HXRect { { 134, y - 24 }, { 260, 18 } }, text("Preload"));
    _view->addSubview(cache);
    _view->addSubview(preload);
    // Binding happens only after the loop above has filled the members that each row points to.
    for (const auto& row : rows)
        bindControl(*row.popup, row.key);
    bindControl(cache, "cacheHint");
    bindControl(preload, "preload");
    return _view;
}

void MVPTrackPlaybackOptionsPane::startInspection()
{
    // Makes sure the pop-ups exist before the menus are filled and the bindings turned on.
    view();
    setupAlternateMenu();
    setupChapterMenu();
    setupLanguageMenu();
    setBindingsActive(true);
    // Observers are added only once; later starts just rebuild the menus and reactivate the
    // bindings.
    if (!_observers.empty())
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    for (const char* name : { MVMovieChapterListDidChangeNotification, MVMovieEditedNotification })
        _observers.push_back(center.addObserver(name, undoMovie().get(), [this](const HXNotification&) { setupChapterMenu(); }));
}

void MVPTrackPlaybackOptionsPane::stopInspection()
{
    for (auto token : _observers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    // Clearing the list means a second call, such as the destructor's after a stop, removes
    // nothing twice.
    _observers.clear();
    setBindingsActive(false);
}
