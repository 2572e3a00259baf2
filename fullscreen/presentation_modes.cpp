/*
 * Decides how a movie is shown full screen and moves views there. A movie's shape sorts it into a
 * class, the class picks a stored mode preference, and the mode gives the movie view's size, which
 * is centred on the screen. A scale can be matched back to a mode. Frame changes can be animated
 * by running the default run-loop mode between eased, whole-pixel steps.
 */
#include "fullscreen/presentation_modes.h"

#include "platform/mvkit/movie.h"
#include "platform/winkit/view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

FSPresentationMovieClass FSPresentationGetMovieClassification(
    const std::optional<FSPresentationMovieShape>& movie)
{
    // Order matters. A missing movie is None; a non-linear one or one shorter than MVMakeTime(1,
    // 1) is Other before its shape is looked at.
    if (!movie)
        return FSPresentationMovieClassNone;
    if (!movie->isLinear)
        return FSPresentationMovieClassOther;
    if (MVTimeCompare(movie->duration, MVMakeTime(1, 1)) < 0)
        return FSPresentationMovieClassOther;
    // Cross-multiplied, so that the bounds 1.25, 1.5 and 3 are exact.
    double w = movie->naturalSize.width;
    double h = movie->naturalSize.height;
    // Ratios w/h below 1.25 or above 3 are Other, above 1.5 is Widescreen, and the rest is
    // Standard. For example, 640x480 (1.33) is Standard, 1920x1080 (1.78) is Widescreen and
    // 500x500 is Other.
    if (5 * h > 4 * w)
        return FSPresentationMovieClassOther;
    if (w > 3 * h)
        return FSPresentationMovieClassOther;
    if (2 * w > 3 * h)
        return FSPresentationMovieClassWidescreen;
    return FSPresentationMovieClassStandard;
}

FSPresentationMovieClass FSPresentationGetMovieClassification(const MVMovie* movie)
{
    if (!movie)
        return FSPresentationGetMovieClassification(std::nullopt);
    auto [width, height] = movie->naturalSize();
    return FSPresentationGetMovieClassification(
        FSPresentationMovieShape { movie->isLinear(), movie->duration(), { width, height } });
}

uint16_t FSPresentationGetModeForClass(FSPresentationMovieClass movieClass,
    const FSPresentationPreferenceReader& preference, bool filtersAccelerated)
{
    const char* key = nullptr;
    switch (movieClass) {
    case FSPresentationMovieClassStandard:
        key = "FullscreenPreferenceStandardSize";
        break;
    case FSPresentationMovieClassWidescreen:
        key = "FullscreenPreferenceWidescreenSize";
        break;
    case FSPresentationMovieClassOther:
        key = FullscreenPreferenceSize;
        break;
    default:
        return FSPresentationModeLetterbox;
    }
    // A missing reader, a missing value and an unknown class all fall back to Letterbox.
    HXPropertyList value = preference ? preference(key) : HXPropertyList();
    if (value.isNull())
        return FSPresentationModeLetterbox;
    // Only the low 16 bits are kept, so 0x10003 reads as mode 3.
    auto mode = uint16_t(uint64_t(value.integerValue()) & 0xFFFF);
    if (mode == FSPresentationModeNone || mode == FSPresentationModeDefault)
        return FSPresentationModeLetterbox;
    // Panoramic is honoured only when image filters are accelerated; otherwise it falls back to
    // Letterbox.
    if (mode == FSPresentationModePanoramic && !filtersAccelerated)
        return FSPresentationModeLetterbox;
    return mode;
}

uint16_t FSPresentationGetModeForClass(FSPresentationMovieClass movieClass)
{
    return FSPresentationGetModeForClass(
        movieClass, FSPresentationPreference, FSPresentationImageFiltersAreAccelerated());
}

bool FSPresentationImageFiltersAreAccelerated()
{
    // Our remap needs no graphics hardware to keep up, so the answer is the same on every machine.
    static const bool accelerated = true;
    return accelerated;
}

bool FSPresentationMovieUsesVisualContext(const MVMovie* movie)
{
    return movie && movie->hasVideo();
}

HXSize FSPresentationMovieViewSize(uint16_t mode, HXSize natural, HXSize user, HXSize screen)
{
    switch (mode) {
    case FSPresentationModeDoubleSize:
        return { 2 * natural.width, 2 * natural.height };
    case FSPresentationModeHalfSize:
        return { 0.5 * natural.width, 0.5 * natural.height };
    case FSPresentationModeCurrentSize:
        return user;
    case FSPresentationModeLetterbox:
    case FSPresentationModeCrop: {
        // A movie without a picture size has nothing to scale.
        if (!(natural.width > 0 && natural.height > 0))
            return natural;
        // Letterbox takes the smaller axis ratio so that the whole picture fits, and Crop takes
        // the larger so that the screen is filled. For 640x480 on 1440x900, kx = 2.25 and ky =
        // 1.875, so Letterbox gives 1200x900 and Crop gives 1440x1080.
        double kx = screen.width / natural.width;
        double ky = screen.height / natural.height;
        double k = mode == FSPresentationModeLetterbox ? std::min(kx, ky) : std::max(kx, ky);
        return { k * natural.width, k * natural.height };
    }
    case FSPresentationModeStretch:
    case FSPresentationModePanoramic:
        return screen;
    default:
        // Other modes, Actual Size among them, keep the natural size.
        return natural;
    }
}

HXRect FSPresentationCentredFrame(HXSize size, HXSize screen)
{
    // A size larger than the screen gets a negative origin. For example, 1440x1080 on 1440x900
    // sits at (0, -90).
    return { { 0.5 * (screen.width - size.width), 0.5 * (screen.height - size.height) }, size };
}

FSPresentationScaleChoice FSPresentationChooseModeForScale(
    HXSize scale, HXSize userScale, HXSize natural, HXSize screen)
{
    // Comparisons are exact, and the first match wins. So a user scale of (1, 1) reports Actual
    // Size, and when rx equals ry Letterbox is chosen before Crop or Stretch.
    auto is = [&](double x, double y) { return scale.width == x && scale.height == y; };
    if (is(0.5, 0.5))
        return { FSPresentationModeHalfSize, {} };
    if (is(1, 1))
        return { FSPresentationModeActualSize, {} };
    if (is(2, 2))
        return { FSPresentationModeDoubleSize, {} };
    if (is(userScale.width, userScale.height))
        return { FSPresentationModeCurrentSize, {} };
    double rx = screen.width / natural.width;
    double ry = screen.height / natural.height;
    double low = std::min(rx, ry);
    double high = std::max(rx, ry);
    if (is(low, low))
        return { FSPresentationModeLetterbox, {} };
    if (is(high, high))
        return { FSPresentationModeCrop, {} };
    if (is(rx, ry))
        return { FSPresentationModeStretch, {} };
    // No mode matches, so the caller gets the scaled movie centred on the screen instead.
    return { std::nullopt,
        FSPresentationCentredFrame({ natural.width * scale.width, natural.height * scale.height }, screen) };
}

uint16_t FSPresentationAlternateMode(uint16_t current, HXSize content, HXSize display)
{
    if (current != FSPresentationModeLetterbox)
        return FSPresentationModeLetterbox;
    // From Letterbox, Crop is chosen when the content is at least as wide as the display, compared
    // by cross-multiplying. For example, 1920x1080 on 1440x900 gives 1,728,000 ≥ 1,555,200, so the
    // result is Crop.
    return content.width * display.height >= content.height * display.width ? FSPresentationModeCrop
                                                                            : FSPresentationModePanoramic;
}

double FSPresentationFrameAnimationDuration(const HXRect& from, const HXRect& to)
{
    // The largest change of any edge sets the length, growing with its logarithm. For example, d =
    // 100 gives ln 2 × 181/750 ≈ 0.167 s, and d = 0 gives 0.
    double d = std::max({ std::fabs(to.origin.x - from.origin.x), std::fabs(to.origin.y - from.origin.y),
        std::fabs(to.size.width - from.size.width), std::fabs(to.size.height - from.size.height) });
    return std::log(1 + d / 100) * 181 / 750;
}

HXRect FSPresentationFrameAnimationStep(const HXRect& from, const HXRect& to, double u)
{
    // The ease is s = sin²(uπ/2), running from 0 to 1 and slow at both ends; u = 0.5 gives s =
    // 0.5. Origins are rounded up and sizes rounded down before the rect is made integral.
    double s = std::sin(u * std::numbers::pi / 2);
    s *= s;
    auto mix = [s](double end, double start) { return s * end + (1 - s) * start; };
    HXRect frame { { std::ceil(mix(to.origin.x, from.origin.x)), std::ceil(mix(to.origin.y, from.origin.y)) },
        { std::floor(mix(to.size.width, from.size.width)),
            std::floor(mix(to.size.height, from.size.height)) } };
    return HXIntegralRect(frame);
}

namespace {

void setFrameAndRedraw(HXView& view, const HXRect& frame)
{
    auto superview = view.superview();
    if (superview) {
        // Both the old area and the new one are marked, so the uncovered part is repainted too.
        // The superview then draws at once rather than on a later pass.
        superview->setNeedsDisplayInRect(view.frame());
        superview->setNeedsDisplayInRect(frame);
    }
    view.setFrame(frame);
    if (superview)
        superview->displayIfNeeded();
}

} // namespace

void FSPresentationSetViewFrame(HXView& view, HXRect target, bool animate, HXRunLoop& runLoop,
    const std::function<void(const HXRect&)>& onStep)
{
    target = HXIntegralRect(target);
    if (animate) {
        const HXRect start = view.frame();
        // Identical frames give a duration of 0, so the loop never runs and no division by zero
        // happens.
        const double duration = FSPresentationFrameAnimationDuration(start, target);
        const HXTimeInterval t0 = runLoop.now();
        const HXTimeInterval end = t0 + duration;
        HXTimeInterval step = t0 + 0.01;
        while (step < end) {
            HXRect frame = FSPresentationFrameAnimationStep(start, target, (step - t0) / duration);
            setFrameAndRedraw(view, frame);
            if (onStep)
                onStep(frame);
            // Let the default mode run (timers, drawing) until 10 ms after this step.
            const HXTimeInterval limit = step + 0.01;
            while (runLoop.now() < limit)
                runLoop.runMode(HXDefaultRunLoopMode, limit);
            // The next step uses the real time, so slow drawing skips ahead instead of stretching
            // the animation.
            step = runLoop.now();
        }
    }
    // Whether or not it animates, the view always ends exactly on the integral target and reports
    // it once.
    setFrameAndRedraw(view, target);
    if (onStep)
        onStep(target);
}
