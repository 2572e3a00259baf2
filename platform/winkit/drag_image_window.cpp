/*
 * Shows a drag image in its own borderless window and moves it with the pointer, keeping the
 * offset from the pointer taken at construction. slideBack animates it back to its start
 * synchronously, sleeping on the calling thread between steps. Without a window (null image, empty
 * size, no shared application) each method does nothing.
 */
#include "platform/winkit/drag_image_window.h"

#include "platform/drawing/image.h"
#include "platform/winkit/application.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/window.h"

#include <chrono>
#include <thread>

namespace {

constexpr double kImageAlpha = 0.7;
// 8 steps of 0.02 s give a slide of about 0.16 s plus drawing time.
constexpr int kSlideBackSteps = 8;
constexpr double kSlideBackStepSeconds = 0.02;

} // namespace

HXDragImageWindow::HXDragImageWindow(
    const std::shared_ptr<HXImage>& image, HXPoint imageOrigin, HXPoint mouse)
    : _offset { imageOrigin.x - mouse.x, imageOrigin.y - mouse.y }
    , _start(imageOrigin)
{
    if (!image || !HXApplication::hasSharedApplication())
        return;
    HXSize size = image->size();
    if (size.width <= 0 || size.height <= 0)
        return;
    _window = std::make_shared<HXWindow>(
        HXMakeRect(imageOrigin.x, imageOrigin.y, size.width, size.height), HXBorderlessWindowMask);
    // The shared pointer owns the window, so closing must not release it.
    _window->setReleasedWhenClosed(false);
    // Ignoring the mouse lets a search for the window under the pointer that skips such windows
    // look through the image.
    _window->setIgnoresMouseEvents(true);
    _window->setExcludedFromWindowsMenu(true);
    _window->setHasShadow(false);
    _window->setLevel(HXStatusWindowLevel);
    _window->setAlphaValue(kImageAlpha);
    auto view = std::make_shared<HXImageView>(HXMakeRect(0, 0, size.width, size.height));
    view->setImage(image);
    view->setImageScaling(HXImageScaleAxesIndependently);
    _window->setContentView(view);
    _window->orderFront();
}

HXDragImageWindow::~HXDragImageWindow()
{
    // Ordering out in the destructor hides the image whichever way the drag ended.
    if (_window)
        _window->orderOut();
}

void HXDragImageWindow::moveTo(HXPoint mouse)
{
    if (_window)
        _window->setFrameOrigin({ mouse.x + _offset.x, mouse.y + _offset.y });
}

void HXDragImageWindow::slideBack()
{
    if (!_window)
        return;
    HXPoint from = _window->frame().origin;
    for (int step = 1; step <= kSlideBackSteps; ++step) {
        // t runs 1/8, 2/8 … 1, so the last step lands exactly on _start; each step draws at once
        // because the loop sleeps instead of returning to the event loop.
        double t = double(step) / kSlideBackSteps;
        _window->setFrameOrigin({ from.x + (_start.x - from.x) * t, from.y + (_start.y - from.y) * t });
        _window->displayIfNeeded();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSlideBackStepSeconds));
    }
}
