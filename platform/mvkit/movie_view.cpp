/*
 * Shows a movie in a view and lets the user edit, play, step and click it. setMovie attaches the
 * movie's playback and hooks the player's picture callback to pictureDidChange, which either asks
 * the window to present a new video-layer picture or redraws the view. drawRect fills the
 * background and then either draws a panorama, or clears a rectangle for a single picture
 * (videoLayer later fills it) or composes every presented picture with imageForPictures, and then
 * draws text bands and the controller bar. drawRect records what it drew (_drawnAsLayer,
 * _drawnVideoRect, _drawnTexts), and pictureDidChange and videoLayer both rely on that record, so
 * drawRect must run before either can take the layer path. updatePreparer installs a converter on
 * the player for the decode thread, while _converted holds a picture converted on this thread
 * until the decode thread catches up.
 */
#include "platform/mvkit/movie_view.h"

#include "platform/basekit/undo_manager.h"
#include "platform/drawing/attributed_string.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/drawing/graphics_context.h"
#include "platform/mvkit/aperture.h"
#include "platform/mvkit/movie_pasteboard.h"
#include "platform/mvkit/panorama/panorama_controller.h"
#include "platform/mvkit/playback/image_buffer_pool.h"
#include "platform/mvkit/track_geometry.h"
#include "platform/winkit/event.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

MVMovieView::MVMovieView(HXRect frame)
    : HXView(frame)
{
    // Registered here so the selector names resolve before any movie is set;
    // validateUserInterfaceItem checks the same names.
    registerActions();
}

MVMovieView::~MVMovieView()
{
    // The picture callback captures this, and the preparer is registered under the last track ID,
    // so both are taken off the player before the view goes away.
    if (_playback) {
        _playback->player().onPictureChange = nullptr;
        if (_preparer)
            _playback->player().setPreparer(_preparerKey.trackID, nullptr);
    }
    if (_panoramaObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_panoramaObserver);
    if (_apertureObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_apertureObserver);
}

void MVMovieView::registerActions()
{
    // One row per menu selector, mapping its name to the member function that handles it.
    struct Entry {
        const char* selector;
        void (MVMovieView::*method)(HXObject*);
    };
    static const Entry entries[] = {
        { "cut:", &MVMovieView::cut },
        { "copy:", &MVMovieView::copy },
        { "paste:", &MVMovieView::paste },
        { "delete:", &MVMovieView::delete_ },
        { "trim:", &MVMovieView::trim },
        { "add:", &MVMovieView::add },
        { "addScaled:", &MVMovieView::addScaled },
        { "replace:", &MVMovieView::replace },
        { "selectAll:", &MVMovieView::selectAll },
        { "selectNone:", &MVMovieView::selectNone },
        { "gotoBeginning:", &MVMovieView::gotoBeginning },
        { "gotoEnd:", &MVMovieView::gotoEnd },
        { "gotoPosterFrame:", &MVMovieView::gotoPosterFrame },
        { "play:", &MVMovieView::play },
        { "pause:", &MVMovieView::pause },
    };
    // Each handler captures this and the member-function pointer, so a selector dispatches
    // straight to its method with the sender.
    for (const auto& e : entries)
        setActionHandler(
            e.selector, [this, method = e.method](HXObject* sender) { (this->*method)(sender); });
}

void MVMovieView::setMovie(const std::shared_ptr<MVMovie>& movie)
{
    // Setting the same movie again keeps the preparer, the cached picture and the observers as
    // they are.
    if (movie == _movie)
        return;
    // The old player must stop calling into this view and stop using this view's preparer before
    // the playback is replaced.
    if (_playback) {
        _playback->player().onPictureChange = nullptr;
        if (_preparer)
            _playback->player().setPreparer(_preparerKey.trackID, nullptr);
    }
    _preparer = nullptr;
    _preparerKey = {};
    // A cached picture belongs to the old movie's frames, so it is dropped along with the preparer
    // and its key.
    _converted = nullptr;
    _movie = movie;
    _playback = movie ? MVMoviePlayback::playbackForMovie(movie) : nullptr;
    // A view that already has an undo manager passes it on to each movie it is given.
    if (_movie && _undoManager)
        _movie->setUndoManager(_undoManager);
    if (_playback) {
        _playback->player().onPictureChange = [this] { pictureDidChange(); };
        _converter.setAdjustments(_playback->visualAdjustments());
    }
    // Both observers are bound to the movie object, so they are set up again for the new movie, or
    // only removed when there is none.
    observePanorama();
    followApertureMode();
    setNeedsDisplay(true);
}

void MVMovieView::followApertureMode()
{
    // The pictures are drawn in the movie's aperture mode, and again whenever it changes.
    auto& center = HXNotificationCenter::defaultCenter();
    // The earlier observer is removed first so that calling this again does not leave a second
    // observer on the old movie.
    if (_apertureObserver)
        center.removeObserver(_apertureObserver);
    _apertureObserver = 0;
    if (!_movie)
        return;
    // The lambda reads _movie each time it runs, and runs once now and again on each notification
    // the movie posts; a mode that is not a string leaves the current aperture mode unchanged.
    auto apply = [this] {
        HXPropertyList mode = _movie->attributeForKey(MVMovieApertureModeAttribute);
        if (mode.isString())
            setApertureMode(MVApertureModeForName(mode.stringValue()));
    };
    apply();
    _apertureObserver = center.addObserver(
        MVMovieApertureModeDidChangeNotification, _movie.get(), [apply](const HXNotification&) { apply(); });
}

void MVMovieView::observePanorama()
{
    auto& center = HXNotificationCenter::defaultCenter();
    // The observer only marks the view for redrawing; drawPanorama renders the new view on the
    // next draw.
    if (_panoramaObserver)
        center.removeObserver(_panoramaObserver);
    _panoramaObserver = 0;
    if (_movie)
        _panoramaObserver = center.addObserver(MVMoviePanoramaViewDidChangeNotification, _movie.get(),
            [this](const HXNotification&) { setNeedsDisplay(true); });
}

void MVMovieView::setFillColor(const HXColor& color)
{
    _fillColor = color;
    setNeedsDisplay(true);
}

void MVMovieView::setPreservesAspectRatio(bool flag)
{
    _preservesAspectRatio = flag;
    setNeedsDisplay(true);
}

void MVMovieView::setControllerVisible(bool flag)
{
    _controllerVisible = flag;
    setNeedsDisplay(true);
}

void MVMovieView::setApertureMode(MVApertureMode mode)
{
    _apertureMode = mode;
    setNeedsDisplay(true);
}

void MVMovieView::setHighQuality(bool flag)
{
    _highQuality = flag;
    setNeedsDisplay(true);
}

void MVMovieView::setDeinterlace(bool flag)
{
    _deinterlace = flag;
    setNeedsDisplay(true);
}

void MVMovieView::setUndoManager(HXUndoManager* manager)
{
    _undoManager = manager;
    if (_movie)
        _movie->setUndoManager(manager);
}

// ---- Geometry

HXRect MVMovieView::controllerBounds() const
{
    // The bar lies along the bottom edge; in flipped coordinates that edge is at origin.y plus
    // height. A view shorter than kControllerHeight is covered by the bar entirely.
    if (!_controllerVisible)
        return HXZeroRect;
    HXRect b = bounds();
    double h = std::min(kControllerHeight, b.size.height);
    return HXMakeRect(b.origin.x, isFlipped() ? b.origin.y + b.size.height - h : b.origin.y, b.size.width, h);
}

HXSize MVMovieView::naturalMovieSize() const
{
    // The movie's natural size comes first; if it has none, the first presented picture that has a
    // frame gives its display size through its aperture geometry.
    if (!_movie)
        return HXZeroSize;
    auto [w, h] = _movie->naturalSize();
    if (w > 0 && h > 0)
        return HXMakeSize(w, h);
    if (_playback)
        for (const auto& p : _playback->player().presentedPictures())
            if (p.picture.frame) {
                auto g = geometryFor(p.trackID, *p.picture.frame);
                return HXMakeSize(g.displayWidth, g.displayHeight);
            }
    return HXZeroSize;
}

HXRect MVMovieView::movieBounds() const
{
    // The controller bar's height is taken off the bottom; in unflipped coordinates the bottom is
    // the origin, so the origin moves up by the bar's height.
    HXRect area = bounds();
    if (_controllerVisible) {
        double h = std::min(kControllerHeight, area.size.height);
        area.size.height -= h;
        if (!isFlipped())
            area.origin.y += h;
    }
    HXSize natural = naturalMovieSize();
    if (!_preservesAspectRatio || natural.width <= 0 || natural.height <= 0 || area.size.width <= 0
        || area.size.height <= 0)
        return area;
    // Aspect fit: a 400×300 area with a 640×360 movie gives scale min(0.625, 0.833) = 0.625, so
    // the movie is 400×225 and sits 37.5 points down from the area's top.
    double scale = std::min(area.size.width / natural.width, area.size.height / natural.height);
    double w = natural.width * scale, h = natural.height * scale;
    return HXMakeRect(
        area.origin.x + (area.size.width - w) / 2, area.origin.y + (area.size.height - h) / 2, w, h);
}

// Geometry comes from the first sample description of the track's media; a track without one shows
// the whole frame uncropped at its own size.
MVApertureGeometry MVMovieView::geometryFor(uint32_t trackID, const MVDecodedFrame& frame) const
{
    std::optional<MVSampleDescription> description;
    if (_movie)
        if (auto track = _movie->trackByID(trackID);
            track && track->media() && !track->media()->sampleDescriptions().empty())
            description = track->media()->sampleDescriptions().front();
    if (!description) {
        MVApertureGeometry g;
        g.cropWidth = g.displayWidth = frame.width();
        g.cropHeight = g.displayHeight = frame.height();
        return g;
    }
    return MVApertureGeometryForDescription(*description, frame.width(), frame.height(), _apertureMode);
}

// ---- Pictures

MVPictureBox MVMovieView::movieBox() const
{
    // The union of the boxes of the enabled visual tracks, each under its matrix combined with the
    // movie's; empty when the movie has none of those tracks.
    MVPictureBox box;
    if (_movie)
        for (const auto& track : _movie->tracks())
            if (track->isVisual() && track->isEnabled())
                box = MVPictureBoxUnion(box,
                    MVPictureBoxForTrack(track->width(), track->height(),
                        MVAffineForTrackInMovie(track->matrix(), _movie->matrix())));
    return box;
}

// Renders the presented pictures into a new bitmap of the given size, returning null for a size
// under one pixel, when no picture lands anywhere, or when every conversion fails.
std::shared_ptr<HXImage> MVMovieView::imageForPictures(
    const std::vector<MVMoviePlayer::PresentedPicture>& pictures, HXSize size)
{
    const int width = int(std::lround(size.width)), height = int(std::lround(size.height));
    if (width < 1 || height < 1)
        return nullptr;
    // The shared converter's adjustments are brought up to date on each call, since playback may
    // have changed them since the last one.
    if (_playback)
        _converter.setAdjustments(_playback->visualAdjustments());

    // Where each picture goes in movie space.
    struct Layer {
        const MVMoviePlayer::PresentedPicture* picture;
        std::shared_ptr<MVTrack> track;
        MVApertureGeometry geometry;
        MVCompositedPicture composed;
        MVPictureBox box;
    };
    std::vector<Layer> layers;
    MVPictureBox pictureBox;
    for (const auto& p : pictures) { // back to front
        if (!p.picture.frame)
            continue;
        Layer layer { &p, _movie ? _movie->trackByID(p.trackID) : nullptr,
            geometryFor(p.trackID, *p.picture.frame), {}, {} };
        MVCompositedPicture& c = layer.composed;
        // A track with no width or height of its own falls back to the picture's display size, and
        // so does a picture with no matching track.
        c.trackWidth
            = layer.track && layer.track->width() > 0 ? layer.track->width() : layer.geometry.displayWidth;
        c.trackHeight
            = layer.track && layer.track->height() > 0 ? layer.track->height() : layer.geometry.displayHeight;
        if (layer.track) {
            c.matrix = MVAffineForTrackInMovie(layer.track->matrix(), _movie->matrix());
            auto mode = layer.track->attributeForKey(MVTrackTransferModeAttribute);
            // Transfer mode and operation colour are taken only when the attribute has the right
            // shape (an integer, an array of three), otherwise the composed picture keeps its
            // defaults.
            if (mode.isInteger())
                c.graphicsMode = uint16_t(mode.integerValue());
            auto color = layer.track->attributeForKey(MVTrackOperationColorAttribute);
            if (color.isArray() && color.count() == 3)
                for (size_t k = 0; k < 3; ++k)
                    c.opColor[k] = uint16_t(color[k].integerValue());
            c.mask = maskFor(*layer.track);
        }
        layer.box = MVPictureBoxForTrack(c.trackWidth, c.trackHeight, c.matrix);
        // A picture whose box is empty is left out of the union and of the layers.
        if (layer.box.isEmpty())
            continue;
        pictureBox = MVPictureBoxUnion(pictureBox, layer.box);
        layers.push_back(std::move(layer));
    }
    if (layers.empty())
        return nullptr;
    // Without any enabled visual track the movie box is empty, so the union of the pictures' own
    // boxes frames the canvas instead.
    MVPictureBox box = movieBox();
    if (box.isEmpty())
        box = pictureBox;

    auto rep = HXBitmapImageRep::initWithSize(width, height);
    if (!rep)
        return nullptr;
    auto prepare = [&](const Layer& layer) { prepareConverter(_converter, layer.track); };

    // One upright picture covering the whole movie and simply copied: converted straight to its place.
    const Layer& only = layers.front();
    const uint16_t onlyMode = only.composed.graphicsMode;
    // The fast path needs one upright, unmasked layer in a plain copy mode whose box is exactly
    // the movie box, so the converted picture fills the canvas with nothing to blend.
    if (layers.size() == 1 && only.composed.matrix.isUprightScale() && only.box == box && !only.composed.mask
        && (onlyMode == MVGraphicsModeCopy || onlyMode == MVGraphicsModeDitherCopy
            || onlyMode == MVGraphicsModeComposition)) {
        MVImageBuffer buffer;
        prepare(only);
        if (!_converter.convert(*only.picture->picture.frame, only.geometry, width, height, buffer))
            return nullptr;
        unsigned char* pixels = rep->bitmapData();
        const size_t rowBytes = rep->bytesPerRow();
        // Rows are copied one at a time because the bitmap's row length and the converted buffer's
        // may differ; each copy moves width × 4 bytes.
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels + size_t(y) * rowBytes,
                buffer.pixels.data() + size_t(y) * size_t(buffer.bytesPerRow), size_t(width) * 4);
        rep->markDirty();
        return HXImage::initWithBitmapImageRep(rep);
    }

    // Each picture converted at about the size it takes on the canvas, then placed.
    std::vector<MVImageBuffer> buffers(layers.size());
    std::vector<MVCompositedPicture> composed;
    // Canvas pixels per movie unit. For a 640-wide track at matrix scale 0.5 (a = 0.5, b = 0) in a
    // 320-wide box on a 640-pixel canvas, scaleX is 2 and the track converts at 640 × 0.5 × 2 =
    // 640 pixels wide.
    const double scaleX = width / box.width, scaleY = height / box.height;
    for (size_t k = 0; k < layers.size(); ++k) {
        Layer& layer = layers[k];
        const MVAffine& m = layer.composed.matrix;
        // hypot of a matrix column is that axis's scale whatever the rotation; each side is
        // rounded and held between 1 and 8192 pixels.
        auto side = [](double length) { return int(std::clamp(std::lround(length), 1L, 8192L)); };
        const int w = side(layer.composed.trackWidth * std::hypot(m.a, m.b) * scaleX);
        const int h = side(layer.composed.trackHeight * std::hypot(m.c, m.d) * scaleY);
        prepare(layer);
        // A picture that fails to convert is left out, and the rest are still composed.
        if (!_converter.convert(*layer.picture->picture.frame, layer.geometry, w, h, buffers[k]))
            continue;
        // buffers is sized before the loop and never grows, so these pointers into it stay valid
        // until MVComposePictures has run.
        layer.composed.image = &buffers[k];
        composed.push_back(layer.composed);
    }
    if (composed.empty())
        return nullptr;
    // MVComposePictures draws the pictures onto the bitmap's surface, mapping the movie box onto
    // the whole bitmap.
    MVComposePictures(rep->cairoSurface(), box, composed);
    rep->markDirty();
    return HXImage::initWithBitmapImageRep(rep);
}

const MVImageBuffer* MVMovieView::maskFor(const MVTrack& track)
{
    // Masks are cached per track ID and decoded again only when the track's mask bytes change; a
    // track that no longer has a mask loses its entry.
    auto data = MVTrackMaskData(track);
    if (!data) {
        _masks.erase(track.trackID());
        return nullptr;
    }
    Mask& mask = _masks[track.trackID()];
    if (mask.image.bytes != data->bytes) {
        // The bytes are stored before decoding, so data that fails to decode is not tried again on
        // each picture; the track then draws unmasked.
        mask.image = *data;
        mask.pixels.reset();
        if (auto rep = HXBitmapImageRep::imageRepWithData(*data)) {
            auto pixels = std::make_shared<MVImageBuffer>();
            pixels->width = rep->pixelsWide();
            pixels->height = rep->pixelsHigh();
            pixels->bytesPerRow = int(rep->bytesPerRow());
            const uint8_t* bytes = rep->bitmapData();
            // The copy keeps the decoded rows with their own row length, so the buffer does not
            // depend on rep outliving it.
            pixels->pixels.assign(bytes, bytes + rep->bytesPerRow() * size_t(rep->pixelsHigh()));
            mask.pixels = std::move(pixels);
        }
    }
    // The pointer is owned by the cache entry and stays valid until maskFor changes or erases that
    // track's entry.
    return mask.pixels.get();
}

std::shared_ptr<HXImage> MVMovieView::currentFrameImage()
{
    if (!_playback)
        return nullptr;
    // Both frame images are rendered at the movie's natural size, not at the size the view shows.
    return imageForPictures(_playback->player().presentedPictures(), naturalMovieSize());
}

std::shared_ptr<HXImage> MVMovieView::frameImageAtTime(MVTime time)
{
    if (!_playback)
        return nullptr;
    return imageForPictures(_playback->picturesAtTime(time), naturalMovieSize());
}

void MVMovieView::drawBackground(HXRect movieBox) const
{
    // The whole view is filled first; the movie box gets its own colour only when the movie asks
    // for one and gives exactly four components.
    _fillColor.setFill();
    HXRectFill(bounds());
    if (!_movie || !_movie->attributeForKey(MVMovieVisualDrawsMovieBoxBackgroundColorAttribute).boolValue())
        return;
    HXPropertyList colour = _movie->attributeForKey(MVMovieVisualMovieBoxBackgroundColorAttribute);
    const auto& rgba = colour.arrayValue();
    if (rgba.size() != 4)
        return;
    HXColor::colorWithDeviceRed(
        rgba[0].realValue(), rgba[1].realValue(), rgba[2].realValue(), rgba[3].realValue())
        .setFill();
    HXRectFill(movieBox);
}

// For printing, the pictures are always composed into an image at natural size and scaled into the
// target, since a video layer exists only on screen.
void MVMovieView::drawForPrinting()
{
    HXRect target = movieBounds();
    drawBackground(target);
    if (drawPanorama(target) || !_playback)
        return;
    if (auto image = imageForPictures(_playback->player().presentedPictures(), naturalMovieSize()))
        image->drawInRect(target);
    drawTexts(target);
}

void MVMovieView::drawRect(HXRect dirtyRect)
{
    (void)dirtyRect;
    // Any context that is not drawing to the screen takes the printing path.
    if (auto context = HXGraphicsContext::currentContext(); context && !context->isDrawingToScreen()) {
        drawForPrinting();
        return;
    }
    drawBackground(movieBounds());
    // Cleared each draw; pictureDidChange and videoLayer read these to learn what this draw put on
    // screen.
    _drawnAsLayer = false;
    _drawnTexts.clear();
    // drawPanorama returns true whenever the movie has a panorama controller, even when rendering
    // fails, so pictures are never drawn over a panorama.
    if (drawPanorama(movieBounds())) {
        // A panorama's view takes the place of the pictures.
    } else if (_playback) {
        HXRect target = movieBounds();
        if (singlePicture()) {
            // The picture is the window's video layer (videoLayer): its rectangle stays clear here.
            _drawnAsLayer = true;
            // The snapped rectangle is kept so videoLayer can place the picture on it and
            // pictureDidChange can tell whether the view has moved since.
            _drawnVideoRect = videoRect();
            HXRectFillUsingOperation(_drawnVideoRect, HXCompositeClear);
        } else {
            // Converted at the size it is drawn, so scaling happens once, in the converter.
            auto image = imageForPictures(_playback->player().presentedPictures(), target.size);
            if (image && willDisplayImage)
                image = willDisplayImage(*this, image);
            if (image)
                image->drawInRect(target);
        }
        drawTexts(target);
        // The texts shown at this draw are recorded so a later picture change can tell whether
        // they still match.
        for (const auto& text : _playback->player().presentedTexts())
            _drawnTexts.push_back(text.text);
    }
    if (_controllerVisible) {
        HXColor::colorWithCalibratedWhite(0.85).setFill();
        HXRect bar = controllerBounds();
        HXRectFill(bar);
        if (_movie && _movie->durationValue() > 0 && _playback) {
            // The played part of the movie as a darker band.
            double fraction = std::clamp(
                double(_playback->player().currentTime()) / double(_movie->durationValue()), 0.0, 1.0);
            HXColor::colorWithCalibratedWhite(0.4).setFill();
            HXRectFill(HXMakeRect(
                bar.origin.x, bar.origin.y + bar.size.height / 2 - 2, bar.size.width * fraction, 4));
        }
    }
}

namespace {

HXStringAttributes textAttributes(HXRect target)
{
    HXStringAttributes attributes;
    // Font size follows the picture's height: 300 points tall gives 25, and anything under 120
    // tall stays at the minimum of 10.
    attributes.font = HXFont::boldSystemFontOfSize(std::clamp(target.size.height / 12, 10.0, 48.0));
    attributes.foregroundColor = HXColor::whiteColor();
    return attributes;
}

} // namespace

std::vector<MVMovieView::TextBand> MVMovieView::textBands(HXRect target) const
{
    // Subtitles and other texts: white on a dark band, centred near the bottom of the picture, the
    // frontmost lowest.
    std::vector<TextBand> bands;
    if (!_playback)
        return bands;
    HXStringAttributes attributes = textAttributes(target);
    // The bottom margin is 4% of the height, at least 2 points: a 300-point picture leaves 12.
    const double margin = std::max(2.0, target.size.height * 0.04);
    double y = isFlipped() ? target.origin.y + target.size.height - margin : target.origin.y + margin;
    const auto& texts = _playback->player().presentedTexts();
    // Walked in reverse, so the last presented text is placed lowest and each earlier one is
    // stacked 2 points above the one before.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        if (it->text.empty())
            continue;
        HXSize size = HXStringDrawing::sizeWithAttributes(it->text, attributes);
        // A text wider than the picture is capped at the picture's width; the band is 8 points
        // wider than the text and centred horizontally.
        double width = std::min(size.width, target.size.width);
        bands.push_back({ it->trackID, it->text,
            HXMakeRect(target.origin.x + (target.size.width - width) / 2 - 4,
                isFlipped() ? y - size.height : y, width + 8, size.height) });
        y += isFlipped() ? -(size.height + 2) : size.height + 2;
    }
    return bands;
}

void MVMovieView::drawTexts(HXRect target)
{
    HXStringAttributes attributes = textAttributes(target);
    // Drawing and link hit testing both take their rectangles from textBands, so a click lands on
    // the band the user sees.
    for (const auto& band : textBands(target)) {
        HXColor::colorWithCalibratedWhite(0, 0.6).setFill();
        HXRectFill(band.rect);
        HXStringDrawing::drawInRect(band.text,
            HXMakeRect(
                band.rect.origin.x + 4, band.rect.origin.y, band.rect.size.width - 8, band.rect.size.height),
            attributes);
    }
}

MVTime MVMovieView::shownTime() const
{
    // The playback's time is preferred to the movie's, so links follow what the player currently
    // shows.
    if (_playback)
        return _playback->currentTime();
    return _movie ? _movie->currentTime() : MVIndefiniteTime;
}

std::optional<MVMovieLink> MVMovieView::linkAtPoint(HXPoint point) const
{
    // Panorama movies have no links here; their clicks go to hot spots instead.
    if (!_movie || _movie->isVRMovie())
        return std::nullopt;
    HXRect target = movieBounds();
    if (!HXPointInRect(point, target))
        return std::nullopt;
    MVTime now = shownTime();
    // A link for the whole movie at this time wins over a text track's link, wherever in the
    // picture the point is.
    if (auto link = MVMovieHrefLinkAtTime(*_movie, now))
        return link;
    for (const auto& band : textBands(target)) {
        if (!HXPointInRect(point, band.rect))
            continue;
        if (auto track = _movie->trackByID(band.trackID))
            if (auto link = MVTrackTextLinkAtTime(*track, now))
                return link;
    }
    return std::nullopt;
}

bool MVMovieView::showsLink() const
{
    // Only the time is tested, not a point, so this tells whether any link is shown at all.
    return _movie && !_movie->isVRMovie() && MVMovieLinkAtTime(*_movie, shownTime());
}

// ---- Video layer

namespace {

HXVideoPicture bgraPicture(const std::shared_ptr<const MVImageBuffer>& buffer, uint64_t serial)
{
    // The picture points into the buffer without copying it, and owner keeps the buffer alive
    // while the picture is in use; an empty buffer gives a default picture.
    HXVideoPicture picture;
    if (!buffer || buffer->pixels.empty())
        return picture;
    picture.format = HXVideoPixelFormat::BGRA;
    picture.width = buffer->width;
    picture.height = buffer->height;
    picture.planes[0] = buffer->pixels.data();
    picture.strides[0] = buffer->bytesPerRow;
    picture.owner = buffer;
    picture.serial = serial;
    return picture;
}

// The frame's planes as they are, cropped to the geometry on whole chroma samples; an invalid picture
// for formats a renderer does not take.
HXVideoPicture yuvPicture(const std::shared_ptr<MVDecodedFrame>& frame, const MVApertureGeometry& g)
{
    HXVideoPicture picture;
    const AVFrame* f = frame->avFrame();
    const bool nv12 = f->format == AV_PIX_FMT_NV12;
    // Only NV12 and planar 4:2:0 frames are handed over as YUV.
    if (!nv12 && f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)
        return picture;
    // At least 2×2 pixels and positive row strides are needed, so each chroma plane has a row and
    // the plane arithmetic below stays forward.
    if (f->width < 2 || f->height < 2 || f->linesize[0] <= 0 || f->linesize[1] <= 0 || (!nv12 && f->linesize[2] <= 0))
        return picture;
    int x = 0, y = 0, w = f->width, h = f->height;
    if (g.cropWidth > 0 && g.cropHeight > 0) {
        // The crop origin is rounded down to even so the chroma planes start on a whole sample:
        // cropX 5 becomes 4. Width and height are at least 2 and no larger than what remains of
        // the frame.
        x = std::clamp(int(g.cropX) & ~1, 0, f->width - 2);
        y = std::clamp(int(g.cropY) & ~1, 0, f->height - 2);
        w = std::clamp(int(std::lround(g.cropWidth)), 2, f->width - x);
        h = std::clamp(int(std::lround(g.cropHeight)), 2, f->height - y);
    }
    picture.format = nv12 ? HXVideoPixelFormat::NV12 : HXVideoPixelFormat::I420;
    picture.width = w;
    picture.height = h;
    picture.planes[0] = f->data[0] + ptrdiff_t(y) * f->linesize[0] + x;
    picture.strides[0] = f->linesize[0];
    // NV12 interleaves U and V, two bytes per chroma sample, so an even x is also the byte offset;
    // the separate I420 planes move by x/2.
    picture.planes[1] = f->data[1] + ptrdiff_t(y / 2) * f->linesize[1] + (nv12 ? x : x / 2);
    picture.strides[1] = f->linesize[1];
    if (!nv12) {
        picture.planes[2] = f->data[2] + ptrdiff_t(y / 2) * f->linesize[2] + x / 2;
        picture.strides[2] = f->linesize[2];
    }
    picture.bt709 = f->colorspace == AVCOL_SPC_BT709;
    // A JPEG pixel format or a full range tag both mean full-range values.
    picture.fullRange = f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
    // owner keeps the decoded frame, and so the planes pointed into, alive for as long as the
    // picture is held.
    picture.owner = frame;
    picture.serial = frame->serial();
    return picture;
}

} // namespace

// High quality and deinterlacing are on if the view or the track asks for them; single field comes
// from the track alone.
void MVMovieView::prepareConverter(MVFrameConverter& converter, const std::shared_ptr<MVTrack>& track) const
{
    // The track's own video flags add to the view's.
    auto flag = [&](const char* key) { return track && track->attributeForKey(key).boolValue(); };
    converter.setHighQuality(_highQuality || flag(MVTrackHighQualityVideoAttribute));
    converter.setDeinterlace(_deinterlace || flag(MVTrackDeinterlaceVideoAttribute));
    converter.setSingleField(flag(MVTrackSingleFieldVideoAttribute));
    if (_playback)
        converter.setAdjustments(_playback->visualAdjustments());
}

// A picture can be handed to the window's video layer only with playback, no willDisplayImage hook
// (which must see an image) and exactly one presented picture that has a frame.
std::optional<MVMovieView::SinglePicture> MVMovieView::singlePicture() const
{
    if (!_playback || willDisplayImage)
        return std::nullopt;
    const MVMoviePlayer::PresentedPicture* only = nullptr;
    for (const auto& p : _playback->player().presentedPictures()) {
        if (!p.picture.frame)
            continue;
        if (only)
            return std::nullopt;
        only = &p;
    }
    if (!only)
        return std::nullopt;
    SinglePicture single { *only, _movie ? _movie->trackByID(only->trackID) : nullptr, {} };
    single.geometry = geometryFor(only->trackID, *only->picture.frame);
    if (single.track) {
        const MVAffine matrix = MVAffineForTrackInMovie(single.track->matrix(), _movie->matrix());
        auto mode = single.track->attributeForKey(MVTrackTransferModeAttribute);
        // A track with no transfer mode is treated as a plain copy.
        const uint16_t graphicsMode = mode.isInteger() ? uint16_t(mode.integerValue()) : uint16_t(MVGraphicsModeCopy);
        // A turned, blended or masked picture is composed here, not handed over as it is.
        if (!matrix.isUprightScale()
            || (graphicsMode != MVGraphicsModeCopy && graphicsMode != MVGraphicsModeDitherCopy
                && graphicsMode != MVGraphicsModeComposition)
            || MVTrackHasMask(*single.track))
            return std::nullopt;
        const double w = single.track->width() > 0 ? single.track->width() : single.geometry.displayWidth;
        const double h = single.track->height() > 0 ? single.track->height() : single.geometry.displayHeight;
        MVPictureBox box = movieBox();
        // The picture must fill the movie box exactly; when the box is empty the test is skipped.
        if (!box.isEmpty() && !(MVPictureBoxForTrack(w, h, matrix) == box))
            return std::nullopt;
    }
    return single;
}

// The rectangle is snapped to whole pixels in window coordinates: 10.4 to 210.6 becomes 10 to 211,
// 201 wide, then converted back to view coordinates.
HXRect MVMovieView::videoRect() const
{
    HXRect rect = movieBounds();
    if (!window())
        return HXIntegralRect(rect);
    HXRect base = convertRectToView(rect, nullptr);
    const double x0 = std::round(base.origin.x), y0 = std::round(base.origin.y);
    const double x1 = std::round(HXMaxX(base)), y1 = std::round(HXMaxY(base));
    return convertRectFromView(HXMakeRect(x0, y0, x1 - x0, y1 - y0), nullptr);
}

// Called by the player whenever the presented pictures or texts change.
void MVMovieView::pictureDidChange()
{
    // A new picture of the layer needs no drawing; new texts, or a change of how the movie is shown, do.
    bool sameDrawing = _drawnAsLayer && _playback && singlePicture().has_value() && videoRect() == _drawnVideoRect;
    if (sameDrawing) {
        const auto& texts = _playback->player().presentedTexts();
        sameDrawing = texts.size() == _drawnTexts.size();
        for (size_t i = 0; sameDrawing && i < texts.size(); ++i)
            sameDrawing = texts[i].text == _drawnTexts[i];
    }
    if (sameDrawing)
        setNeedsVideoPresent();
    else
        setNeedsDisplay(true);
}

// Installs on the player a converter that turns each decoded frame of the single picture's track
// into a BGRA picture of the given size; a zero size removes it.
void MVMovieView::updatePreparer(const SinglePicture& single, int width, int height)
{
    if (!_playback)
        return;
    if (width <= 0 || height <= 0) {
        if (_preparer)
            _playback->player().setPreparer(_preparerKey.trackID, nullptr);
        _preparer = nullptr;
        _preparerKey = {};
        return;
    }
    auto flag = [&](const char* key) { return single.track && single.track->attributeForKey(key).boolValue(); };
    // Every setting that changes the converted pixels is in the key, so any change of size,
    // adjustments, flags or aperture mode builds a new preparer.
    PreparerKey key { single.picture.trackID, width, height, _playback->visualAdjustments(),
        _highQuality || flag(MVTrackHighQualityVideoAttribute), _deinterlace || flag(MVTrackDeinterlaceVideoAttribute),
        flag(MVTrackSingleFieldVideoAttribute), _apertureMode };
    if (_preparer && key == _preparerKey)
        return;
    // A picture converted here with the settings before (a paused one) is converted again with these.
    _converted = nullptr;
    // A preparer registered for another track is removed first, since registration is per track
    // ID.
    if (_preparer && _preparerKey.trackID != key.trackID)
        _playback->player().setPreparer(_preparerKey.trackID, nullptr);
    auto converter = std::make_shared<MVFrameConverter>();
    // The converter is configured once here and then used only by the preparer, apart from the
    // view's own _converter.
    prepareConverter(*converter, single.track);
    std::optional<MVSampleDescription> description;
    if (single.track && single.track->media() && !single.track->media()->sampleDescriptions().empty())
        description = single.track->media()->sampleDescriptions().front();
    // Prepared pictures take megabytes each, over thirty at 4K: the pool keeps them to a budget, so that for
    // large pictures the decode thread waits for the screen to let one go rather than make a third.
    auto pool = MVImageBufferPool::pool();
    // The lambda gets copies of the aperture mode and description, not the view, so it works from
    // the decode thread without reading the view's fields.
    const MVApertureMode aperture = _apertureMode;
    _preparer = std::make_shared<const MVVideoDecodeWorker::Preparer>(
        [converter, pool, description, aperture, width, height](const MVDecodedFrame& frame) -> std::shared_ptr<const MVImageBuffer> {
            MVApertureGeometry geometry;
            if (description) {
                geometry = MVApertureGeometryForDescription(*description, frame.width(), frame.height(), aperture);
            } else {
                geometry.cropWidth = geometry.displayWidth = frame.width();
                geometry.cropHeight = geometry.displayHeight = frame.height();
            }
            // Buffers come from the shared pool at width × height × 4 bytes; a 1920×1080 picture
            // takes 8294400 bytes.
            auto buffer = pool->take(size_t(width) * size_t(height) * 4);
            if (!converter->convert(frame, geometry, width, height, *buffer))
                return nullptr;
            return buffer;
        });
    _preparerKey = key;
    // Registered with the player under the track's ID so decoded frames of that track come with a
    // prepared picture.
    _playback->player().setPreparer(key.trackID, _preparer);
}

// Called by the window after a draw that left the layer's rectangle clear; returns nothing unless
// that draw took the layer path and the picture is still a single one.
std::optional<HXVideoLayer> MVMovieView::videoLayer(const HXVideoLayerSupport& support)
{
    if (!_drawnAsLayer)
        return std::nullopt;
    auto single = singlePicture();
    if (!single)
        return std::nullopt;
    HXVideoLayer layer;
    layer.rect = _drawnVideoRect;
    const HXRect base = convertRectToView(layer.rect, nullptr);
    // The picture's pixel size is the layer rectangle measured in window coordinates, not in view
    // points.
    const int width = int(std::lround(base.size.width)), height = int(std::lround(base.size.height));
    if (width < 1 || height < 1)
        return std::nullopt;
    const auto frame = single->picture.picture.frame;
    const MVApertureGeometry geometry = single->geometry;
    const auto track = single->track;

    // Without a renderer the window composes the picture from this.
    std::weak_ptr<HXObject> weak = weak_from_this();
    // The view is captured weakly so a fallback called after the view is gone returns an empty
    // picture; each call converts the frame anew at the size asked for.
    layer.rgbPicture = [weak, frame, geometry, track](int w, int h) -> HXVideoPicture {
        auto self = std::dynamic_pointer_cast<MVMovieView>(weak.lock());
        if (!self)
            return {};
        MVFrameConverter converter;
        self->prepareConverter(converter, track);
        auto buffer = std::make_shared<MVImageBuffer>();
        if (!converter.convert(*frame, geometry, w, h, *buffer))
            return {};
        return bgraPicture(buffer, frame->serial());
    };

    // As decoded, where the renderer scales YUV and nothing needs converting; else converted to the size
    // shown, on the decode thread.
    MVFrameConverter probe;
    prepareConverter(probe, track);
    // A probe converter set up like the real one tells whether conversion would change anything
    // beyond scaling.
    const bool plain = probe.adjustments().isNeutral() && !probe.deinterlace() && !probe.singleField();
    HXVideoPicture picture;
    // The decoded planes are passed on as they are only when the renderer takes YUV, scales on its
    // own and no adjustment, deinterlacing or field choice applies.
    if (support.yuv && support.scales && plain)
        picture = yuvPicture(frame, geometry);
    if (picture.isValid()) {
        // With the YUV picture in use the decode thread need not convert, so the preparer and any
        // cached picture are dropped.
        updatePreparer(*single, 0, 0);
        _converted = nullptr;
    } else {
        updatePreparer(*single, width, height);
        const auto& presented = single->picture.picture;
        // A prepared picture is used only when it came from the current preparer at the current
        // size; one from older settings is ignored.
        if (presented.prepared && presented.preparedBy == _preparer.get() && presented.prepared->width == width
            && presented.prepared->height == height) {
            picture = bgraPicture(presented.prepared, frame->serial());
            // The decode thread has caught up: a picture converted here while it had not is of no more use.
            _converted = nullptr;
        } else {
            // The decode thread has not caught up with this size yet: this picture is converted here.
            if (!_converted || _convertedSerial != frame->serial() || _converted->width != width
                || _converted->height != height) {
                auto buffer = std::make_shared<MVImageBuffer>();
                prepareConverter(_converter, track);
                if (_converter.convert(*frame, geometry, width, height, *buffer)) {
                    _converted = buffer;
                    _convertedSerial = frame->serial();
                }
            }
            // The cache is used only for this frame, so a failed conversion never shows an earlier
            // frame's picture.
            if (_converted && _convertedSerial == frame->serial())
                picture = bgraPicture(_converted, frame->serial());
        }
    }
    if (!picture.isValid())
        return std::nullopt;
    layer.picture = std::move(picture);
    // The player is told which frame serial went to the screen.
    _playback->player().notePictureDrawn(frame->serial());
    return layer;
}

// ---- Panoramas

bool MVMovieView::drawPanorama(HXRect target)
{
    // Returns true whenever the movie has a panorama controller, even when nothing could be drawn,
    // so the caller does not draw pictures in its place.
    auto panorama = _movie ? _movie->panoramaController() : nullptr;
    if (!panorama)
        return false;
    const int width = int(std::lround(target.size.width)), height = int(std::lround(target.size.height));
    if (width < 1 || height < 1)
        return true;
    // The aspect is set before rendering so the panorama view matches the target's shape.
    panorama->setViewAspect(double(width) / height);
    MVImageBuffer frame;
    if (!panorama->renderView(width, height, frame))
        return true; // a panorama whose pictures are damaged shows the fill colour
    auto rep = HXBitmapImageRep::initWithSize(width, height);
    if (!rep)
        return true;
    unsigned char* pixels = rep->bitmapData();
    // Rows are copied one at a time since the bitmap's and the rendered frame's row lengths may
    // differ.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + size_t(y) * rep->bytesPerRow(),
            frame.pixels.data() + size_t(y) * size_t(frame.bytesPerRow), size_t(width) * 4);
    rep->markDirty();
    auto image = HXImage::initWithBitmapImageRep(rep);
    // The willDisplayImage hook sees panorama images too, just as composed pictures.
    if (image && willDisplayImage)
        image = willDisplayImage(*this, image);
    if (image)
        image->drawInRect(target);
    return true;
}

std::shared_ptr<MVHotspot> MVMovieView::hotspotAtPoint(HXPoint point)
{
    auto panorama = _movie ? _movie->panoramaController() : nullptr;
    if (!panorama)
        return nullptr;
    HXRect target = movieBounds();
    const int width = int(std::lround(target.size.width)), height = int(std::lround(target.size.height));
    const double x = point.x - target.origin.x;
    // The point is made relative to the target with y measured down from its top: in unflipped
    // coordinates, a target from y 20 to 220 puts y 200 at 20 from the top.
    const double y = isFlipped() ? point.y - target.origin.y : target.origin.y + target.size.height - point.y;
    return panorama->hotspotAtPoint(width, height, x, y);
}

void MVMovieView::mouseDown(const HXEvent& event)
{
    // Outside panoramas a press on a link is held until mouseUp; anywhere else goes to the default
    // handling.
    if (!_movie || !_movie->isVRMovie()) {
        HXPoint point = convertPointFromView(event.locationInWindow(), nullptr);
        _linkMouseDown = linkAtPoint(point);
        if (_linkMouseDown) {
            _mouseDownPoint = point;
            return;
        }
        HXView::mouseDown(event);
        return;
    }
    _panoramaMouseDown = true;
    _panoramaDragged = false;
    // A panorama press starts tracking, and only a move of 3 points or more turns it into a drag.
    _mouseDownPoint = convertPointFromView(event.locationInWindow(), nullptr);
}

void MVMovieView::mouseDragged(const HXEvent& event)
{
    // A press on a link ignores dragging, so moving off the link only matters at release.
    if (_linkMouseDown)
        return;
    auto panorama = _movie ? _movie->panoramaController() : nullptr;
    if (!panorama || !_panoramaMouseDown) {
        HXView::mouseDragged(event);
        return;
    }
    HXPoint point = convertPointFromView(event.locationInWindow(), nullptr);
    double dx = point.x - _mouseDownPoint.x, dy = point.y - _mouseDownPoint.y;
    if (!_panoramaDragged && std::hypot(dx, dy) < 3)
        return;
    _panoramaDragged = true;
    // The picture follows the mouse: dragging it right turns the view left (a higher pan), dragging it up
    // looks down.
    double height = std::max(movieBounds().size.height, 1.0);
    // The vertical field of view spread over the view's height: 60 degrees over 300 points is 0.2
    // degrees per point, so a 50-point drag pans 10 degrees.
    double degreesPerPoint = panorama->fieldOfView() / height;
    // dy is made positive for upward movement whichever way the view is flipped.
    if (isFlipped())
        dy = -dy;
    panorama->setPanAngle(float(panorama->panAngle() + dx * degreesPerPoint));
    panorama->setTiltAngle(float(panorama->tiltAngle() - dy * degreesPerPoint));
    // The reference point moves each time, so every drag event applies only the movement since the
    // last one.
    _mouseDownPoint = point;
}

void MVMovieView::mouseUp(const HXEvent& event)
{
    // The held link is cleared whatever happens, so a later release cannot follow it again.
    if (auto link = std::exchange(_linkMouseDown, std::nullopt)) {
        HXPoint point = convertPointFromView(event.locationInWindow(), nullptr);
        // Released where it went down (a click), on the link still shown there.
        if (_movie && std::hypot(point.x - _mouseDownPoint.x, point.y - _mouseDownPoint.y) < 4
            && linkAtPoint(point) == link) {
            // A shared reference keeps the movie alive through the call even if following the link
            // replaces the view's movie.
            auto keep = _movie;
            MVMovieFollowLink(*keep, *link);
        }
        return;
    }
    if (!_panoramaMouseDown) {
        HXView::mouseUp(event);
        return;
    }
    _panoramaMouseDown = false;
    // A drag ends without triggering a hot spot.
    if (_panoramaDragged)
        return;
    // A click (no drag) on a hot spot triggers it.
    if (auto hotspot = hotspotAtPoint(convertPointFromView(event.locationInWindow(), nullptr)))
        hotspot->triggerHotspot();
}

bool MVMovieView::handlePanoramaKey(const HXEvent& event)
{
    // The arrows map to nudge directions in degrees: right 0, up 90, left 180, down 270; any other
    // key is not handled.
    const char32_t key = event.firstCharacterIgnoringModifiers();
    float angle;
    switch (key) {
    case HXRightArrowFunctionKey:
        angle = 0;
        break;
    case HXUpArrowFunctionKey:
        angle = 90;
        break;
    case HXLeftArrowFunctionKey:
        angle = 180;
        break;
    case HXDownArrowFunctionKey:
        angle = 270;
        break;
    default:
        return false;
    }
    _movie->nudge(angle);
    return true;
}

// ---- Editing

bool MVMovieView::canEdit() const
{
    // A panorama's nodes each own their stretch of time: cutting into it would tear nodes apart.
    return _movie && _editable && _movie->isEditable() && !_movie->isVRMovie();
}

bool MVMovieView::hasSelection() const
{
    // A selection counts only when its duration is greater than zero; a selection of zero duration
    // at the playhead does not.
    return _movie && MVTimeCompare(_movie->selection().duration, MVZeroTime) > 0;
}

void MVMovieView::cut(HXObject*)
{
    if (!canEdit() || !hasSelection())
        return;
    // The removed segment goes to the shared pasteboard, where paste and add can find it.
    if (auto segment = _movie->cut())
        MVMoviePasteboard::generalPasteboard().setMovie(segment);
}

void MVMovieView::copy(HXObject*)
{
    if (!hasSelection())
        return;
    // Copy needs only a selection, not an editable movie.
    if (auto segment = _movie->copy())
        MVMoviePasteboard::generalPasteboard().setMovie(segment);
}

void MVMovieView::paste(HXObject*)
{
    auto source = MVMoviePasteboard::generalPasteboard().movie();
    if (canEdit() && source)
        _movie->paste(source);
}

void MVMovieView::delete_(HXObject*)
{
    if (canEdit() && hasSelection())
        _movie->clear();
}

void MVMovieView::trim(HXObject*)
{
    if (canEdit() && hasSelection())
        _movie->trim();
}

void MVMovieView::add(HXObject*)
{
    auto source = MVMoviePasteboard::generalPasteboard().movie();
    if (canEdit() && source)
        _movie->add(source);
}

void MVMovieView::addScaled(HXObject*)
{
    auto source = MVMoviePasteboard::generalPasteboard().movie();
    // Adding scaled needs a selection as well as a pasteboard movie.
    if (canEdit() && source && hasSelection())
        _movie->addScaled(source);
}

// replace goes through paste, so it checks the same conditions.
void MVMovieView::replace(HXObject* sender)
{
    // Paste replaces a non-empty selection.
    paste(sender);
}

void MVMovieView::selectAll(HXObject*)
{
    // Selects from time 0 over the movie's whole duration.
    if (_movie)
        _movie->setSelection({ MVMakeTime(0, _movie->timeScale()), _movie->duration() });
}

void MVMovieView::selectNone(HXObject*)
{
    // An empty selection placed at the playhead.
    if (_movie && _playback)
        _movie->setSelection({ _playback->currentTime(), MVMakeTime(0, _movie->timeScale()) });
}

void MVMovieView::gotoBeginning(HXObject*)
{
    if (_playback)
        _playback->gotoBeginning();
}

void MVMovieView::gotoEnd(HXObject*)
{
    if (_playback)
        _playback->gotoEnd();
}

void MVMovieView::gotoPosterFrame(HXObject*)
{
    if (_playback)
        _playback->gotoPosterTime();
}

void MVMovieView::play(HXObject*)
{
    if (_playback)
        _playback->play();
}

void MVMovieView::pause(HXObject*)
{
    // Pause stops playback.
    if (_playback)
        _playback->stop();
}

void MVMovieView::restoreMovieEditState(const MVMovieEditState& state)
{
    if (!_movie)
        return;
    // The state being replaced is saved so that undoing restores it; that restore registers the
    // state it replaces in turn, so undo and redo keep swapping the two.
    MVMovieEditState before = _movie->newEditState();
    _movie->useEditState(state);
    // The movie's undo manager comes first, and the view's is used only when the movie has none.
    if (auto* undo = _movie->undoManager() ? _movie->undoManager() : _undoManager) {
        // The view is captured weakly, so an undo run after the view is gone does nothing.
        std::weak_ptr<HXObject> weak = weak_from_this();
        undo->registerUndo(this, [weak, before] {
            if (auto self = std::dynamic_pointer_cast<MVMovieView>(weak.lock()))
                self->restoreMovieEditState(before);
        });
    }
    _movie->movieChanged();
}

bool MVMovieView::validateUserInterfaceItem(const HXValidatedUserInterfaceItem& item)
{
    // The names match those bound in registerActions, and the conditions match the checks inside
    // each action.
    const std::string name(item.action().name());
    const bool pasteboard = MVMoviePasteboard::generalPasteboard().movie() != nullptr;
    if (name == "cut:" || name == "delete:" || name == "trim:")
        return canEdit() && hasSelection();
    if (name == "copy:")
        return hasSelection();
    if (name == "paste:" || name == "add:" || name == "replace:")
        return canEdit() && pasteboard;
    if (name == "addScaled:")
        return canEdit() && pasteboard && hasSelection();
    if (name == "selectAll:" || name == "selectNone:" || name == "gotoBeginning:" || name == "gotoEnd:"
        || name == "gotoPosterFrame:" || name == "play:" || name == "pause:")
        return _movie != nullptr;
    return HXView::validateUserInterfaceItem(item);
}

// ---- Keys

bool MVMovieView::handleKeyDown(const HXEvent& event)
{
    if (!_playback || !_movie)
        return false;
    const uint32_t modifiers = event.modifierFlags();
    // Keys with Command or Control are passed on, leaving them to menu shortcuts.
    if (modifiers & (HXCommandKeyMask | HXControlKeyMask))
        return false;
    // In a panorama only the arrows are handled, and they turn the view.
    if (_movie->isVRMovie())
        return handlePanoramaKey(event);
    const bool option = modifiers & HXAlternateKeyMask;
    const char32_t key = event.firstCharacterIgnoringModifiers();
    // Shift with a left or right arrow, without Option, steps and extends the selection.
    if ((modifiers & HXShiftKeyMask) && !option
        && (key == HXRightArrowFunctionKey || key == HXLeftArrowFunctionKey)) {
        stepExtendingSelection(key == HXRightArrowFunctionKey ? 1 : -1);
        return true;
    }
    switch (key) {
    case U' ':
        if (_playback->isPlaying())
            _playback->stop();
        else
            _playback->play();
        return true;
    case HXRightArrowFunctionKey:
        option ? _playback->gotoEnd() : _playback->stepForward();
        return true;
    case HXLeftArrowFunctionKey:
        option ? _playback->gotoBeginning() : _playback->stepBackward();
        return true;
    case HXUpArrowFunctionKey:
    case HXDownArrowFunctionKey: {
        // Volume moves in steps of 0.1 and is held between 0 and 1: 0.95 up gives 1.0.
        float volume = _movie->volume() + (key == HXUpArrowFunctionKey ? 0.1f : -0.1f);
        _movie->setVolume(std::clamp(volume, 0.0f, 1.0f));
        return true;
    }
    case HXHomeFunctionKey:
        _playback->gotoBeginning();
        return true;
    case HXEndFunctionKey:
        _playback->gotoEnd();
        return true;
    default:
        return false;
    }
}

// Shift with an arrow steps a picture and takes the selection along: from where the playhead was when
// nothing is selected, else the selection's end at the playhead moves and the other end stays.
void MVMovieView::stepExtendingSelection(int direction)
{
    const int32_t scale = _movie->timeScale();
    auto units = [scale](MVTime t) { return MVTimeInScale(t, scale).timeValue; };
    // Times are compared in the movie's time scale so the playhead can be matched exactly to a
    // selection end.
    const int64_t before = units(_movie->currentTime());
    const MVTimeRange selection = _movie->selection();
    const int64_t start = units(selection.time);
    const int64_t end = start + units(selection.duration);
    int64_t anchor = before;
    // With 100–250 selected and the playhead at 250, 100 stays fixed; a step to 260 selects
    // 100–260. With the playhead at 100, 250 stays fixed instead.
    if (end > start && before == start)
        anchor = end;
    else if (end > start && before == end)
        anchor = start;
    direction > 0 ? _playback->stepForward() : _playback->stepBackward();
    // The range runs from the fixed end to the new playhead in either order: from 500 with nothing
    // selected, a step to 510 selects 500–510.
    const int64_t after = units(_movie->currentTime());
    _movie->setSelection(
        { MVMakeTime(std::min(anchor, after), scale), MVMakeTime(std::abs(after - anchor), scale) });
}

void MVMovieView::keyDown(const HXEvent& event)
{
    // Keys this view does not handle go to the default handling.
    if (!handleKeyDown(event))
        HXView::keyDown(event);
}
