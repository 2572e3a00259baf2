/*
 * Edits a video track's picture settings through the shared undoable key-value setter: layer,
 * graphics mode with its colour and transparency, quality flags, displayed size and offset, the
 * matrix and the mask. valueForKey reads each key from the track (or from the pane's unit and
 * aspect state). validateValue refuses read-only keys and bad values. takeValueForKey writes the
 * value and announces every key that moved with it. Matrix and mask actions register their own
 * undo. view builds and binds the controls once. startInspection fills the mode pop-up and turns
 * the bindings on; stopInspection, which the destructor also runs, turns them off and drops the
 * size observer.
 */
#include "picture_pane.h"

#include "pane_views.h"

#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/data_reference.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/track_geometry.h"
#include "platform/winkit/color_well.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/open_panel.h"
#include "platform/winkit/slider.h"
#include "platform/winkit/window.h"

#include <cmath>
#include <map>
#include <tuple>

namespace {

// Keys a matrix change moves.
void announceGeometry(MVPKeyValuePane& pane)
{
    // Any change to the matrix, size or offset announces all six keys that depend on the displayed
    // box, so every bound field refreshes. The natural sizes are not in this list.
    for (const char* key : { "currentWidth", "currentHeight", "horizontalOffset", "verticalOffset", "displayedWidth",
             "displayedHeight" })
        pane.didChangeValueForKey(key);
}

bool isBooleanKey(const std::string& key)
{
    // These keys pass validation without range checks. preserveAspectRatio is pane state, not a
    // track attribute, so attributeForFlag answers null for it.
    return key == "deinterlace" || key == "singleField" || key == "highQuality" || key == "preserveAspectRatio";
}

const char* attributeForFlag(const std::string& key)
{
    if (key == "deinterlace")
        return MVTrackDeinterlaceVideoAttribute;
    if (key == "singleField")
        return MVTrackSingleFieldVideoAttribute;
    if (key == "highQuality")
        return MVTrackHighQualityVideoAttribute;
    return nullptr;
}

} // namespace

const std::vector<MVPGraphicsMode>& MVPPicturePane::getGraphicsModeDictionaries(const std::shared_ptr<HXBundle>& bundle)
{
    // Lists are cached for the life of the process, keyed by plist path. No bundle or no resource
    // gives an empty path, which caches an empty list. std::map nodes don't move, so the
    // references handed out stay valid.
    static std::map<std::string, std::vector<MVPGraphicsMode>> lists;
    std::string path = bundle ? bundle->pathForResource("GraphicsModes", "plist") : std::string();
    auto it = lists.find(path);
    if (it != lists.end())
        return it->second;
    std::vector<MVPGraphicsMode> modes;
    // A missing, unreadable or non-array file leaves the list empty.
    if (auto list = path.empty() ? std::nullopt : HXPropertyList::readFromFile(path); list && list->isArray()) {
        for (const auto& entry : list->arrayValue()) {
            if (!entry.isDictionary())
                continue;
            const auto& d = entry.dictionaryValue();
            auto get = [&](const char* key) {
                auto found = d.find(key);
                return found == d.end() ? HXPropertyList() : found->second;
            };
            // Entries without a numeric Mode are skipped. Name, Deprecated and Transparent are
            // read from a null property list when absent.
            if (!get("Mode").isNumber())
                continue;
            modes.push_back({ get("Mode").integerValue(), get("Name").stringValue(), get("Deprecated").boolValue(),
                get("Transparent").boolValue() });
        }
    }
    return lists.emplace(path, std::move(modes)).first->second;
}

// The base is initialised before _track, so track->movie() runs before the pointer is moved away.
MVPPicturePane::MVPPicturePane(std::shared_ptr<MVTrack> track, std::shared_ptr<HXBundle> bundle)
    : MVPKeyValuePane(track->movie())
    , _track(std::move(track))
    , _bundle(std::move(bundle))
{
}

MVPPicturePane::~MVPPicturePane()
{
    // The size observer's callback captures this, so it has to be removed before the pane goes.
    stopInspection();
}

const MVPGraphicsMode* MVPPicturePane::currentMode() const
{
    // Null when the track's mode is not in the list, which valueForKey turns into a hidden
    // transparency slider.
    int64_t mode = _track->attributeForKey(MVTrackTransferModeAttribute).integerValue();
    for (const auto& m : getGraphicsModeDictionaries(_bundle))
        if (m.mode == mode)
            return &m;
    return nullptr;
}

// In percent, 100 / natural converts pixels to percent: a natural width of 320 shown at 160 reads
// 160 × 100/320 = 50. A zero natural size falls back to 1, so no division by zero occurs.
double MVPPicturePane::unitScale(bool width) const
{
    if (_sizeMode != MVPSizeUnitPercent)
        return 1.0;
    double natural = width ? _track->width() : _track->height();
    return natural > 0 ? 100.0 / natural : 1.0;
}

HXPropertyList MVPPicturePane::valueForKey(const std::string& key) const
{
    MVTrackBox box = MVTrackDisplayedBox(*_track);
    if (key == "trackLayer")
        return int64_t(_track->layer());
    if (key == "transferMode")
        return _track->attributeForKey(MVTrackTransferModeAttribute).integerValue();
    if (key == "transparency")
        return MVTrackPlayerTransparency(*_track);
    if (key == "operationColor") {
        HXPropertyList color = _track->attributeForKey(MVTrackOperationColorAttribute);
        // A track without a colour answers black [0, 0, 0], so the colour well and validateValue
        // always get an array.
        return color.isArray() ? color : HXPropertyList(HXPropertyList::Array { int64_t(0), int64_t(0), int64_t(0) });
    }
    if (key == "transparencySliderVisible") {
        const auto* mode = currentMode();
        return mode && mode->transparent;
    }
    if (const char* attribute = attributeForFlag(key))
        return _track->attributeForKey(attribute).boolValue();
    if (key == "currentWidth")
        return box.width * unitScale(true);
    if (key == "currentHeight")
        return box.height * unitScale(false);
    if (key == "unitIndex")
        return _sizeMode;
    if (key == "preserveAspectRatio")
        return _preserveAspect;
    if (key == "displayedWidth")
        return box.width;
    if (key == "displayedHeight")
        return box.height;
    if (key == "naturalWidth")
        return _track->width();
    if (key == "naturalHeight")
        return _track->height();
    if (key == "horizontalOffset")
        return box.x;
    if (key == "verticalOffset")
        return box.y;
    if (key == "maskImage") {
        auto data = MVTrackMaskData(*_track);
        // No mask answers empty data rather than null, because validateValue refuses any key whose
        // current value is null, and a first mask could not be set otherwise.
        return data ? HXPropertyList(*data) : HXPropertyList(HXData {});
    }
    return {};
}

bool MVPPicturePane::validateValue(HXPropertyList& value, const std::string& key, const HXPropertyList& current)
{
    static const std::vector<std::string> readOnly { "transparencySliderVisible", "displayedWidth", "displayedHeight",
        "naturalWidth", "naturalHeight" };
    // A null current value means valueForKey doesn't know the key, so unknown keys are refused
    // along with the read-only ones.
    if (current.isNull() || std::find(readOnly.begin(), readOnly.end(), key) != readOnly.end())
        return false;
    if (key == "maskImage")
        return value.isData() || value.isNull();
    if (key == "operationColor") {
        // Each component must be a number from 0 to 65535 and is rounded to an integer: [32767.6,
        // 0, 65535] becomes [32768, 0, 65535].
        if (!value.isArray() || value.arrayValue().size() != 3)
            return false;
        HXPropertyList::Array color;
        for (const auto& c : value.arrayValue()) {
            if (!c.isNumber() || c.realValue() < 0 || c.realValue() > 65535)
                return false;
            color.push_back(int64_t(std::llround(c.realValue())));
        }
        value = color;
        return true;
    }
    // Gives the value the current value's type; its answer is ignored, and the checks below
    // decide.
    MVPKeyValuePane::validateValue(value, key, current);
    if (!value.isNumber() && !value.isBoolean())
        return false;
    if (isBooleanKey(key))
        return true;
    double v = value.realValue();
    // Non-finite reals are refused before any range check.
    if (!std::isfinite(v))
        return false;
    // The range is that of int16_t, so the cast in takeValueForKey keeps the value.
    if (key == "trackLayer")
        return v >= -32768 && v <= 32767;
    if (key == "transferMode") {
        // Any listed mode passes, deprecated ones included.
        for (const auto& m : getGraphicsModeDictionaries(_bundle))
            if (m.mode == value.integerValue())
                return true;
        return false;
    }
    if (key == "transparency")
        return v >= 0 && v <= 1;
    if (key == "currentWidth" || key == "currentHeight")
        return v > 0;
    if (key == "unitIndex")
        return value.integerValue() == MVPSizeUnitPixels || value.integerValue() == MVPSizeUnitPercent;
    // The offsets fall through to here and take any finite number.
    return true;
}

void MVPPicturePane::takeValueForKey(const HXPropertyList& value, const std::string& key)
{
    if (key == "trackLayer") {
        _track->setLayer(int16_t(value.integerValue()));
    } else if (key == "transferMode") {
        _track->setAttributeForKey(value.integerValue(), MVTrackTransferModeAttribute);
        // The new mode may show or hide the slider, so its key is announced and the slider updated
        // at once.
        didChangeValueForKey("transparencySliderVisible");
        showTransparencySlider();
    } else if (key == "transparency") {
        // The transparency is the operation colour's weight, a grey. Undo brings back the very colour it
        // replaced (which gives the old transparency, so undoing that as well changes nothing more).
        HXPropertyList color = valueForKey("operationColor");
        MVTrackSetPlayerTransparency(*_track, value.realValue());
        if (auto* manager = undoManager())
            manager->registerUndo(this, [this, color] { setValueForKey(color, "operationColor"); });
        // The transparency was written as the operation colour, so the colour well must refresh.
        didChangeValueForKey("operationColor");
    } else if (key == "operationColor") {
        _track->setAttributeForKey(value, MVTrackOperationColorAttribute);
        // The colour's weight is what transparency reads, so that key is announced too.
        didChangeValueForKey("transparency");
    } else if (const char* attribute = attributeForFlag(key)) {
        _track->setAttributeForKey(value.boolValue(), attribute);
    } else if (key == "currentWidth") {
        // Dividing by unitScale turns percent back into pixels: 50 with a natural width of 320
        // gives 50 / (100/320) = 160.
        MVTrackSetDisplayedWidth(*_track, value.realValue() / unitScale(true), _preserveAspect);
        announceGeometry(*this);
    } else if (key == "currentHeight") {
        MVTrackSetDisplayedHeight(*_track, value.realValue() / unitScale(false), _preserveAspect);
        announceGeometry(*this);
    } else if (key == "unitIndex") {
        // Only pane state changes; the size fields are announced so they show the numbers in the
        // new unit.
        _sizeMode = value.integerValue();
        didChangeValueForKey("currentWidth");
        didChangeValueForKey("currentHeight");
    } else if (key == "preserveAspectRatio") {
        _preserveAspect = value.boolValue();
    } else if (key == "horizontalOffset" || key == "verticalOffset") {
        MVTrackBox box = MVTrackDisplayedBox(*_track);
        // Only the edited coordinate changes; the other is taken from the current box.
        MVTrackSetOffset(*_track, key == "horizontalOffset" ? value.realValue() : box.x,
            key == "verticalOffset" ? value.realValue() : box.y);
        announceGeometry(*this);
    } else if (key == "maskImage") {
        // Null or empty data clears the mask; otherwise the bytes are copied into a new shared
        // buffer for the data reference.
        setMaskData(value.isData() && !value.dataValue().bytes.empty() ? std::optional<HXData>(value.dataValue()) : std::nullopt);
    }
}

void MVPPicturePane::setNilValueForKey(const std::string& key)
{
    // A cleared field sets 0 through the undoable setter; for width and height, validation then
    // refuses it and the value stays.
    setValueForKey(int64_t(0), key);
}

void MVPPicturePane::setMatrixData(const MVBytes& data)
{
    MVBytes old = MVTrackCurrentMatrixAsData(*_track);
    // Unchanged or unparsable matrix data does nothing and leaves no undo step.
    if (data == old || !MVMatrixFromData(data))
        return;
    if (auto* manager = undoManager())
        manager->registerUndo(this, [this, old] { setMatrixData(old); });
    MVTrackSetMatrixData(*_track, data);
    announceGeometry(*this);
}

void MVPPicturePane::resetMatrix()
{
    // Undoable like any matrix change, and a no-op when the matrix is already the default.
    setMatrixData(MVTrackDefaultMatrixAsData());
}

void MVPPicturePane::rotate(double radians)
{
    // The exact matrix comes back on undo, whatever rounding the turn brought.
    setMatrixData([&] {
        // The turn is done on the track only to read the result; the old matrix is put back before
        // setMatrixData runs, so that method sees a change and records the right old bytes.
        MVBytes before = MVTrackCurrentMatrixAsData(*_track);
        MVTrackRotate(*_track, radians);
        MVBytes after = MVTrackCurrentMatrixAsData(*_track);
        MVTrackSetMatrixData(*_track, before);
        return after;
    }());
}

void MVPPicturePane::flipX()
{
    // A flip is its own inverse, so undo flips again, and that registers the redo.
    if (auto* manager = undoManager())
        manager->registerUndo(this, [this] { flipX(); });
    MVTrackFlipX(*_track);
    announceGeometry(*this);
}

void MVPPicturePane::flipY()
{
    if (auto* manager = undoManager())
        manager->registerUndo(this, [this] { flipY(); });
    MVTrackFlipY(*_track);
    announceGeometry(*this);
}

std::shared_ptr<HXImage> MVPPicturePane::maskImage()
{
    // The image is decoded lazily and cached until a mask change resets it.
    if (!_mask) {
        if (auto data = MVTrackMaskData(*_track))
            _mask = HXImage::initWithData(*data);
    }
    return _mask;
}

// Mask changes register the mask data they replace (not a cached image, which may not have been read),
// so undo always brings back the mask that was there.
void MVPPicturePane::setMaskData(const std::optional<HXData>& data)
{
    if (data)
        MVTrackSetMaskWithDataRef(*_track,
            MVDataReference::dataReferenceWithReferenceToData(std::make_shared<std::vector<uint8_t>>(data->bytes)));
    else
        MVTrackClearMask(*_track);
    // Drops the cached image so maskImage decodes the new mask. No undo is registered here,
    // because the setter that called takeValueForKey has already registered the old value.
    _mask.reset();
}

bool MVPPicturePane::setMaskWithDataRef(const MVDataReference& reference)
{
    // The old value is read first. Undo sets it back through the setter, and empty old data clears
    // the mask.
    HXPropertyList old = valueForKey("maskImage");
    // A refused reference changes nothing and registers no undo.
    if (!MVTrackSetMaskWithDataRef(*_track, reference))
        return false;
    _mask.reset();
    if (auto* manager = undoManager())
        manager->registerUndo(this, [this, old] { unsetValueForKey(old, "maskImage"); });
    didChangeValueForKey("maskImage");
    return true;
}

void MVPPicturePane::clearMask()
{
    // Clearing goes through the undoable setter with empty data; without a mask nothing happens,
    // so no empty undo step is made.
    if (MVTrackHasMask(*_track))
        setValueForKey(HXData {}, "maskImage");
}

void MVPPicturePane::invertMask()
{
    // Inverting is its own inverse; a failed inversion registers nothing.
    if (!MVTrackInvertMask(*_track))
        return;
    _mask.reset();
    if (auto* manager = undoManager())
        manager->registerUndo(this, [this] { invertMask(); });
    didChangeValueForKey("maskImage");
}

void MVPPicturePane::showTransparencySlider()
{
    // The slider is held weakly and may be gone; the hidden state follows the current mode's
    // transparent flag.
    if (auto slider = _transparencySlider.lock())
        slider->setHidden(!valueForKey("transparencySliderVisible").boolValue());
}

void MVPPicturePane::chooseMask()
{
    // The panel runs as a sheet, so nothing happens until the view is in a window.
    auto window = _view ? _view->window() : nullptr;
    if (!window)
        return;
    auto panel = HXOpenPanel::openPanel();
    panel->setResolvesAliases(true);
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    panel->setAllowsMultipleSelection(true);
    std::weak_ptr<HXObject> weak = shared_from_this();
    // The panel runs the handler while it is alive; holding it in the handler would keep it forever.
    HXOpenPanel* running = panel.get();
    // The handler holds the pane weakly; if the pane is gone when the panel ends, nothing is done.
    panel->beginSheetModalForWindow(window, [weak, running](long code) {
        if (auto self = std::static_pointer_cast<MVPPicturePane>(weak.lock()))
            self->openPanelDidEnd(code, running->filenames());
    });
}

void MVPPicturePane::openPanelDidEnd(long returnCode, const std::vector<std::string>& filenames)
{
    // A zero return code or an empty choice leaves the mask as it is. With several files chosen,
    // only the first is used.
    if (returnCode != 0 && !filenames.empty())
        setMaskWithDataRef(MVDataReference::dataReferenceWithReferenceToFile(filenames.front()));
}

std::shared_ptr<HXView> MVPPicturePane::view()
{
    if (_view)
        return _view;
    // The buttons' target is the pane itself, which needs the pane to be owned by a shared_ptr, as
    // the factory does with make_shared.
    auto self = shared_from_this();
    auto text = [this](const char* key) { return MVPLocalizedString(_bundle, key); };
    _view = std::make_shared<HXView>(HXRect { {}, { 544, 255 } });
    struct Field {
        const char* label;
        const char* key;
        HXRect frame;
    } fields[] = {
        { "Width", "currentWidth", { { 80, 220 }, { 70, 20 } } },
        { "Height", "currentHeight", { { 80, 194 }, { 70, 20 } } },
        { "Offset", "horizontalOffset", { { 80, 142 }, { 70, 20 } } },
        { nullptr, "verticalOffset", { { 156, 142 }, { 70, 20 } } },
        { "Layer", "trackLayer", { { 80, 110 }, { 70, 20 } } },
    };
    for (const auto& f : fields) {
        // verticalOffset has no label and shares the Offset row with horizontalOffset.
        if (f.label)
            _view->addSubview(MVPMakeLabel(HXRect { { 8, f.frame.origin.y }, { 66, 18 } }, text(f.label), 1));
        auto field = std::make_shared<HXTextField>(f.frame);
        _view->addSubview(field);
        bindControl(field, f.key);
    }
    auto units = std::make_shared<HXPopUpButton>(HXRect { { 156, 218 }, { 100, 24 } });
    units->addItemWithTitle(text("Pixels"));
    // The tags are the two values validateValue accepts for unitIndex.
    units->itemArray().back()->setTag(MVPSizeUnitPixels);
    units->addItemWithTitle(text("Percent"));
    units->itemArray().back()->setTag(MVPSizeUnitPercent);
    _view->addSubview(units);
    bindControl(units, "unitIndex");
    auto aspect = MVPMakeCheckBox(HXRect { { 80, 168 }, { 200, 18 } }, text("Preserve Aspect Ratio"));
    _view->addSubview(aspect);
    bindControl(aspect, "preserveAspectRatio");

    _view->addSubview(MVPMakeLabel(HXRect { { 262, 220 }, { 118, 18 } }, text("Graphics Mode"), 1));
    // The pop-up stays empty until startInspection gives it its menu.
    modePopup = std::make_shared<HXPopUpButton>(HXRect { { 386, 216 }, { 150, 24 } });
    _view->addSubview(modePopup);
    bindControl(modePopup, "transferMode");
    auto transparency = MVPMakeSlider(HXRect { { 386, 190 }, { 150, 20 } });
    _transparencySlider = transparency;
    transparency->setMinValue(0);
    // The range matches validation, which accepts transparency only from 0 to 1.
    transparency->setMaxValue(1);
    _view->addSubview(transparency);
    bindControl(transparency, "transparency");
    double y = 160;
    for (auto [title, key] : { std::pair { "Deinterlace", "deinterlace" }, { "Single Field", "singleField" },
             { "High Quality", "highQuality" } }) {
        auto box = MVPMakeCheckBox(HXRect { { 386, y }, { 150, 18 } }, text(title));
        _view->addSubview(box);
        bindControl(box, key);
        // The check boxes sit at y 160, 136 and 112.
        y -= 24;
    }
    // The picture's own size and the size it is shown at now, both in pixels whatever the unit above.
    double sizeRow = 86;
    for (auto [title, widthKey, heightKey] : { std::tuple { "Natural", "naturalWidth", "naturalHeight" },
             { "Displayed", "displayedWidth", "displayedHeight" } }) {
        _view->addSubview(MVPMakeLabel(HXRect { { 0, sizeRow }, { 74, 18 } }, text(title), 1));
        auto width = MVPMakeLabel(HXRect { { 76, sizeRow }, { 54, 18 } }, {}, 1);
        _view->addSubview(width);
        bindControl(width, widthKey);
        _view->addSubview(MVPMakeLabel(HXRect { { 130, sizeRow }, { 20, 18 } }, "×", 2));
        auto height = MVPMakeLabel(HXRect { { 150, sizeRow }, { 80, 18 } }, {}, 0);
        _view->addSubview(height);
        bindControl(height, heightKey);
        // The Natural row is at y 86, the Displayed row at 66.
        sizeRow -= 20;
    }
    // The colour the graphics mode works with: the key colour of the transparent modes, the weights of the
    // blend.
    _view->addSubview(MVPMakeLabel(HXRect { { 262, 84 }, { 118, 18 } }, text("Color"), 1));
    auto well = std::make_shared<HXColorWell>(HXRect { { 386, 80 }, { 52, 26 } });
    _operationColorWell = well;
    _view->addSubview(well);
    bindControl(well, "operationColor");
    // The mask as it is now, beside its buttons (below the row of turns and flips).
    auto preview = std::make_shared<HXImageView>(HXRect { { 338, 2 }, { 198, 34 } });
    _maskPreview = preview;
    preview->setImageFrameStyle(HXImageFrameGrayBezel);
    preview->setImageScaling(HXImageScaleProportionallyDown);
    _view->addSubview(preview);
    bindControl(preview, "maskImage");

    struct Action {
        const char* title;
        const char* action;
        std::function<void()> run;
    } actions[] = {
        { "Rotate Left", "rotateCCW90:", [this] { rotateCCW90(); } },
        { "Rotate Right", "rotateCW90:", [this] { rotateCW90(); } },
        { "Flip Horizontal", "flipX:", [this] { flipX(); } },
        { "Flip Vertical", "flipY:", [this] { flipY(); } },
        { "Reset", "resetMatrix:", [this] { resetMatrix(); } },
        { "Choose Mask…", "chooseMask:", [this] { chooseMask(); } },
        { "Clear Mask", "clearMask:", [this] { clearMask(); } },
        { "Invert Mask", "invertMask:", [this] { invertMask(); } },
    };
    // Two rows: the picture's turns and flips above, the mask below.
    double x = 8, row = 40;
    for (auto& a : actions) {
        // The mask buttons begin a second row at x 8, y 8. The turns, flips and Reset fill the row
        // above at x 8, 114, 220, 326 and 432.
        if (std::string(a.action) == "chooseMask:")
            x = 8, row = 8;
        auto button = MVPMakePushButton(HXRect { { x, row }, { 104, 24 } }, text(a.title));
        button->setTarget(self);
        button->setAction(a.action);
        // The selector sent by the button finds its handler here, which runs the matching pane
        // method.
        setActionHandler(a.action, [run = a.run](HXObject*) { run(); });
        _view->addSubview(button);
        x += 106;
    }
    return _view;
}

void MVPPicturePane::startInspection()
{
    // Makes sure the view, and so modePopup, exists before the menu is set.
    view();
    // The pop-up offers the current modes, and a deprecated mode only while the track uses it.
    auto menu = std::make_shared<HXMenu>();
    int64_t current = valueForKey("transferMode").integerValue();
    for (const auto& m : getGraphicsModeDictionaries(_bundle)) {
        // A deprecated mode is listed only while the track uses it, so the current mode always has
        // an item.
        if (m.deprecated && m.mode != current)
            continue;
        auto item = std::make_shared<HXMenuItem>(MVPLocalizedString(_bundle, m.name, "GraphicsModes"), HXSelector(), "");
        item->setTag(long(m.mode));
        menu->addItem(item);
    }
    modePopup->setMenu(menu);
    // The bindings are turned on only after the menu is in place.
    setBindingsActive(true);
    showTransparencySlider();
    // Only one observer is added, however often inspection starts. It refreshes the displayed size
    // when the movie's size changes.
    if (!_sizeObserver) {
        _sizeObserver = HXNotificationCenter::defaultCenter().addObserver(MVMovieSizeDidChangeNotification,
            undoMovie().get(), [this](const HXNotification&) {
                didChangeValueForKey("displayedWidth");
                didChangeValueForKey("displayedHeight");
            });
    }
}

void MVPPicturePane::stopInspection()
{
    setBindingsActive(false);
    if (_sizeObserver)
        HXNotificationCenter::defaultCenter().removeObserver(*_sizeObserver);
    _sizeObserver.reset();
}

std::shared_ptr<MVPPropertyInspector> MVPPicturePaneFactory::propertyInspectorForObject(const MVPInspectedObject& object)
{
    // Only tracks get a picture pane; any other object gets null.
    if (!object.isTrack())
        return nullptr;
    return std::make_shared<MVPPicturePane>(object.track(), bundle());
}
