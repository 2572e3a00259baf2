/*
 * Builds and drives the "Movie Settings" pane, and chooses which of the two playback panes the
 * factory makes for a track or a movie. The view is built once. Each control's action name is tied
 * to a member handler, which acts only on a real change, either directly or through the setter it
 * calls. Setters write to the movie, or to the host for full-screen presentation, register the
 * reverse call on the movie's undo manager, and update their control if the view exists. Between
 * startInspection and stopInspection, an observed edit notification re-reads every control from
 * the movie.
 */
#include "movie_playback_options_pane.h"

#include "pane_views.h"
#include "track_playback_options_pane.h"

#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/startup_settings.h"

namespace {

// Key under which the host keeps the per-movie "Auto Present" full-screen setting, read by
// autoCaptures and written by setAutoCaptures.
constexpr const char* kAutoPresentKey = "FullscreenPreferenceAutoPresent";

// A sender that is not a button counts as off (0), so a stray sender turns a checkbox setting off
// rather than failing.
int stateOf(HXObject* sender)
{
    auto* button = dynamic_cast<HXButton*>(sender);
    return button ? button->state() : 0;
}

} // namespace

const std::vector<MVPControllerKind>& MVPControllerKinds()
{
    // Built once on first use. The order here is the order of the controller pop-up's items, and
    // each type is what an item's represented object holds.
    static const std::vector<MVPControllerKind> kinds {
        { MVMovieControllerTypeStandard, "Standard Controller" },
        { MVMovieControllerTypeNone, "No Controller" },
    };
    return kinds;
}

std::string MVPPlaybackOptionsPaneFactory::propertyInspectorNameForObject(const MVPInspectedObject& object)
{
    // The title is chosen by object kind; an object that is neither a track nor a movie gets an
    // empty name.
    if (object.isTrack())
        return MVPLocalizedString(bundle(), "Track Settings");
    if (object.isMovie())
        return MVPLocalizedString(bundle(), "Movie Settings");
    return {};
}

std::shared_ptr<MVPPropertyInspector> MVPPlaybackOptionsPaneFactory::propertyInspectorForObject(const MVPInspectedObject& object)
{
    // Tracks get the track pane and movies get this pane; anything else yields no inspector.
    if (object.isTrack())
        return std::make_shared<MVPTrackPlaybackOptionsPane>(object.track(), bundle(), host());
    if (object.isMovie())
        return std::make_shared<MVPMoviePlaybackOptionsPane>(object.movie(), bundle(), host());
    return nullptr;
}

MVPMoviePlaybackOptionsPane::MVPMoviePlaybackOptionsPane(
    std::shared_ptr<MVMovie> movie, std::shared_ptr<HXBundle> bundle, MVPPaneHost* host)
    : _movie(std::move(movie))
    , _bundle(std::move(bundle))
    , _host(host)
{
}

MVPMoviePlaybackOptionsPane::~MVPMoviePlaybackOptionsPane()
{
    // The undo actions capture this pane's raw pointer, so they are dropped with it. The edited
    // observer's block also captures this and is removed too.
    if (auto* manager = undoManager())
        manager->removeAllActionsWithTarget(this);
    if (_observing)
        HXNotificationCenter::defaultCenter().removeObserver(_editedObserver);
}

HXUndoManager* MVPMoviePlaybackOptionsPane::undoManager() const
{
    // Null when there is no movie, which makes registerUndo a no-op.
    return _movie ? _movie->undoManager() : nullptr;
}

void MVPMoviePlaybackOptionsPane::registerUndo(std::function<void()> action)
{
    if (auto* manager = undoManager())
        manager->registerUndo(this, std::move(action));
}

// The settings kept in the movie's user data are saved with it: the document hears of each change as an
// edit, and counts it then, while its undo is still registered (the properties window drops the undo
// actions when it closes or shows another pane, but the movie stays changed until it is saved).
void MVPMoviePlaybackOptionsPane::announceChange()
{
    _movie->movieChanged();
}

std::shared_ptr<HXView> MVPMoviePlaybackOptionsPane::view()
{
    // Built once and then reused, so later calls return the same view and controls.
    if (_view)
        return _view;
    // The pane itself is the target of every menu item and control, so their actions reach the
    // handlers registered below.
    auto self = shared_from_this();
    auto text = [this](const char* key) { return MVPLocalizedString(_bundle, key); };
    _view = std::make_shared<HXView>(HXRect { {}, { 544, 255 } });

    _view->addSubview(MVPMakeLabel(HXRect { { 8, 220 }, { 120, 18 } }, text("Controller"), 1));
    controllerPopup = std::make_shared<HXPopUpButton>(HXRect { { 134, 216 }, { 220, 24 } });
    auto menu = std::make_shared<HXMenu>();
    for (const auto& kind : MVPControllerKinds()) {
        auto item = std::make_shared<HXMenuItem>(text(kind.title), HXSelector("selectMCType:"), "");
        item->setTarget(self);
        // Stored as uint32_t because refreshControls and selectMCType read it back with
        // any_cast<uint32_t>; a different integer type would never match.
        item->setRepresentedObject(kind.type);
        menu->addItem(item);
    }
    controllerPopup->setMenu(menu);
    controllerPopup->setTarget(self);
    controllerPopup->setAction("selectMCType:");
    _view->addSubview(controllerPopup);

    conformButton = MVPMakeCheckBox(HXRect { { 134, 190 }, { 300, 18 } }, text("Conform aperture to dimensions"));
    _view->addSubview(conformButton);
    _view->addSubview(MVPMakeLabel(HXRect { { 8, 164 }, { 120, 18 } }, text("Aperture"), 1));
    aperturePopup = std::make_shared<HXPopUpButton>(HXRect { { 134, 160 }, { 220, 24 } });
    const char* apertures[] = { "Classic", "Clean Aperture", "Production Aperture", "Encoded Pixels" };
    for (size_t i = 0; i < std::size(apertures); ++i) {
        aperturePopup->addItemWithTitle(text(apertures[i]));
        // Tag i is taken as aperture mode i. refreshControls selects by the movie's mode and
        // selectApertureMode sends the tag as the mode, so this list's order has to follow the
        // mode numbering.
        aperturePopup->itemArray().back()->setTag(long(i));
    }
    _view->addSubview(aperturePopup);

    autoPlayButton = MVPMakeCheckBox(HXRect { { 134, 120 }, { 300, 18 } }, text("Auto Play"));
    autoCloseButton = MVPMakeCheckBox(HXRect { { 134, 96 }, { 300, 18 } }, text("Auto Close"));
    autoQuitButton = MVPMakeCheckBox(HXRect { { 134, 72 }, { 300, 18 } }, text("Auto Quit"));
    autoCaptureButton = MVPMakeCheckBox(HXRect { { 134, 48 }, { 300, 18 } }, text("Auto Present"));
    struct Control {
        std::shared_ptr<HXControl> control;
        const char* action;
        void (MVPMoviePlaybackOptionsPane::*handler)(HXObject*);
    } controls[] = {
        { aperturePopup, "selectApertureMode:", &MVPMoviePlaybackOptionsPane::selectApertureMode },
        { conformButton, "takeConformStateFrom:", &MVPMoviePlaybackOptionsPane::takeConformStateFrom },
        { autoPlayButton, "takeAutoPlayStateFrom:", &MVPMoviePlaybackOptionsPane::takeAutoPlayStateFrom },
        { autoCloseButton, "takeAutoCloseStateFrom:", &MVPMoviePlaybackOptionsPane::takeAutoCloseStateFrom },
        { autoQuitButton, "takeAutoQuitStateFrom:", &MVPMoviePlaybackOptionsPane::takeAutoQuitStateFrom },
        { autoCaptureButton, "takeAutoCaptureStateFrom:", &MVPMoviePlaybackOptionsPane::takeAutoCaptureStateFrom },
    };
    for (const auto& c : controls) {
        c.control->setTarget(self);
        c.control->setAction(c.action);
        auto handler = c.handler;
        // Maps the action name to a member pointer. For example, "takeAutoPlayStateFrom:" sent by
        // the Auto Play box ends in takeAutoPlayStateFrom(sender).
        setActionHandler(c.action, [this, handler](HXObject* sender) { (this->*handler)(sender); });
        // The aperture pop-up was already added above, next to its label, so it is not added a
        // second time.
        if (c.control != aperturePopup)
            _view->addSubview(c.control);
    }
    // Registered apart from the table because both the pop-up and its menu items send this action.
    setActionHandler("selectMCType:", [this](HXObject* sender) { selectMCType(sender); });
    return _view;
}

void MVPMoviePlaybackOptionsPane::startInspection()
{
    // The controls are refreshed on every start, so a window shown again reflects changes made
    // while it was hidden.
    refreshControls();
    // One observer however often the window is shown again; it goes when the pane stops.
    if (!_observing) {
        _editedObserver = HXNotificationCenter::defaultCenter().addObserver(
            MVMovieEditedNotification, _movie.get(), [this](const HXNotification&) { refreshControls(); });
        _observing = true;
    }
}

void MVPMoviePlaybackOptionsPane::stopInspection()
{
    if (_observing)
        HXNotificationCenter::defaultCenter().removeObserver(_editedObserver);
    _observing = false;
}

void MVPMoviePlaybackOptionsPane::refreshControls()
{
    // Does nothing until view() has built the controls, since every control pointer below is
    // dereferenced.
    if (!_view)
        return;
    // Selects the item whose represented type equals the movie's controller type. When no item
    // matches, the previous selection stays.
    for (const auto& item : controllerPopup->itemArray()) {
        const auto* type = std::any_cast<uint32_t>(&item->representedObject());
        if (type && *type == mcType())
            controllerPopup->selectItem(item);
    }
    aperturePopup->selectItemWithTag(long(MVMoviePlayerApertureMode(*_movie)));
    autoPlayButton->setState(autoPlays());
    autoCloseButton->setState(MVMovieAutoCloseWhenDone(*_movie));
    autoQuitButton->setState(MVMovieAutoQuitWhenDone(*_movie));
    autoCaptureButton->setState(autoCaptures());
    bool conformed = MVMovieConformed(*_movie);
    conformButton->setState(conformed);
    // The aperture pop-up is usable only while the movie is conformed. Conforming and full-screen
    // presentation are enabled only when the movie has video.
    aperturePopup->setEnabled(conformed);
    conformButton->setEnabled(_movie->hasVideo());
    autoCaptureButton->setEnabled(_movie->hasVideo());
}

uint32_t MVPMoviePlaybackOptionsPane::mcType() const
{
    return _movie->controllerType();
}

void MVPMoviePlaybackOptionsPane::setMCType(uint32_t type)
{
    uint32_t old = mcType();
    _movie->setControllerType(type);
    // The type is re-read after the set. A type the movie refuses therefore registers no undo and
    // announces nothing, and the refresh below puts the pop-up back to the type the movie kept.
    if (mcType() != old) {
        registerUndo([this, old] { setMCType(old); });
        announceChange();
    }
    refreshControls();
}

void MVPMoviePlaybackOptionsPane::setPlayerApertureMode(uint32_t mode)
{
    // Read before the change so the undo call can put the earlier mode back.
    uint32_t old = MVMoviePlayerApertureMode(*_movie);
    if (!MVMovieSetPlayerApertureMode(*_movie, mode))
        return; // not a mode the pop-up offers
    registerUndo([this, old] { setPlayerApertureMode(old); });
    announceChange();
    if (aperturePopup)
        aperturePopup->selectItemWithTag(long(mode));
}

void MVPMoviePlaybackOptionsPane::setConformed(bool flag)
{
    bool old = MVMovieConformed(*_movie);
    // Undo is registered only when the flag differs from the movie's current state.
    if (flag != old) {
        registerUndo([this, old] { setConformed(old); });
        MVMovieSetConformed(*_movie, flag);
    }
    // The controls are re-read from the movie rather than set from flag, and the aperture pop-up's
    // enabled state follows the conform state, as in refreshControls.
    if (conformButton) {
        conformButton->setState(MVMovieConformed(*_movie));
        aperturePopup->setEnabled(MVMovieConformed(*_movie));
    }
}

bool MVPMoviePlaybackOptionsPane::autoPlays() const
{
    return MVMovieAutoPlay(*_movie);
}

void MVPMoviePlaybackOptionsPane::setAutoPlays(bool flag)
{
    bool old = autoPlays();
    // An undo entry is registered on every call, even when flag equals the current value;
    // takeAutoPlayStateFrom calls this only on a change.
    registerUndo([this, old] { setAutoPlays(old); });
    MVMovieSetAutoPlay(*_movie, flag);
    announceChange();
    if (autoPlayButton)
        autoPlayButton->setState(autoPlays());
}

void MVPMoviePlaybackOptionsPane::setAutoCloses(bool flag)
{
    bool old = MVMovieAutoCloseWhenDone(*_movie);
    registerUndo([this, old] { setAutoCloses(old); });
    MVMovieSetAutoCloseWhenDone(*_movie, flag);
    announceChange();
    // The box is set from flag, not re-read from the movie as in setAutoPlays.
    if (autoCloseButton)
        autoCloseButton->setState(flag);
}

void MVPMoviePlaybackOptionsPane::setAutoQuits(bool flag)
{
    bool old = MVMovieAutoQuitWhenDone(*_movie);
    registerUndo([this, old] { setAutoQuits(old); });
    MVMovieSetAutoQuitWhenDone(*_movie, flag);
    announceChange();
    if (autoQuitButton)
        autoQuitButton->setState(flag);
}

bool MVPMoviePlaybackOptionsPane::autoCaptures() const
{
    // Without a host the setting reads as off, and a missing setting also reads as off.
    if (!_host)
        return false;
    auto value = _host->persistentFullscreenSettingForKey(_movie, kAutoPresentKey);
    return value && value->boolValue();
}

void MVPMoviePlaybackOptionsPane::setAutoCaptures(bool flag)
{
    // Read before the write so the undo call restores the earlier value.
    bool old = autoCaptures();
    // Without a document showing the movie nothing is stored, so there is nothing to undo either.
    if (_host && _host->setPersistentFullscreenSetting(_movie, HXPropertyList(flag), kAutoPresentKey)) {
        registerUndo([this, old] { setAutoCaptures(old); });
        announceChange();
    }
    if (autoCaptureButton)
        autoCaptureButton->setState(autoCaptures());
}

void MVPMoviePlaybackOptionsPane::selectApertureMode(HXObject* sender)
{
    auto* popup = dynamic_cast<HXPopUpButton*>(sender);
    // Negative tags and the mode already in force are ignored, so choosing the current item again
    // adds no undo step.
    if (popup && popup->selectedTag() >= 0 && uint32_t(popup->selectedTag()) != MVMoviePlayerApertureMode(*_movie))
        setPlayerApertureMode(uint32_t(popup->selectedTag()));
}

void MVPMoviePlaybackOptionsPane::selectMCType(HXObject* sender)
{
    std::shared_ptr<HXMenuItem> item;
    // The sender may be the pop-up, whose selected item is used, or a menu item itself. For
    // example, choosing "No Controller" reads MVMovieControllerTypeNone from that item and applies
    // it only if it differs from the movie's type.
    if (auto* popup = dynamic_cast<HXPopUpButton*>(sender))
        item = popup->selectedItem();
    const HXMenuItem* chosen = item ? item.get() : dynamic_cast<HXMenuItem*>(sender);
    const auto* type = chosen ? std::any_cast<uint32_t>(&chosen->representedObject()) : nullptr;
    if (type && *type != mcType())
        setMCType(*type);
}

void MVPMoviePlaybackOptionsPane::takeConformStateFrom(HXObject* sender)
{
    // No comparison is needed here, because setConformed itself skips the undo when the state is
    // unchanged.
    setConformed(stateOf(sender) != 0);
}

void MVPMoviePlaybackOptionsPane::takeAutoPlayStateFrom(HXObject* sender)
{
    // Comparing with the model first keeps a click that changes nothing from registering a no-op
    // undo.
    if ((stateOf(sender) != 0) != autoPlays())
        setAutoPlays(stateOf(sender) != 0);
}

void MVPMoviePlaybackOptionsPane::takeAutoCloseStateFrom(HXObject* sender)
{
    if ((stateOf(sender) != 0) != MVMovieAutoCloseWhenDone(*_movie))
        setAutoCloses(stateOf(sender) != 0);
}

void MVPMoviePlaybackOptionsPane::takeAutoQuitStateFrom(HXObject* sender)
{
    if ((stateOf(sender) != 0) != MVMovieAutoQuitWhenDone(*_movie))
        setAutoQuits(stateOf(sender) != 0);
}

void MVPMoviePlaybackOptionsPane::takeAutoCaptureStateFrom(HXObject* sender)
{
    // Compared against the host's stored value, which reads as off without a host. In that case
    // turning the box on stores nothing in setAutoCaptures, and the box is reset.
    if ((stateOf(sender) != 0) != autoCaptures())
        setAutoCaptures(stateOf(sender) != 0);
}
