#pragma once
// HXDragImageWindow: the image that follows the mouse while something is dragged out of a view. A small
// window of its own, above the others, half transparent and blind to the mouse (the drag looks through it
// for the window under the pointer). It keeps the place the image had under the pointer when the drag
// began; at a drop nobody took it slides back to where it started.
#include "platform/drawing/geometry.h"

#include <memory>

class HXImage;
class HXWindow;

class HXDragImageWindow {
public:
    // The image with its bottom-left corner at `imageOrigin` (screen coordinates) while the pointer is at
    // `mouse`. Null image: nothing shows.
    HXDragImageWindow(const std::shared_ptr<HXImage>& image, HXPoint imageOrigin, HXPoint mouse);
    ~HXDragImageWindow();
    HXDragImageWindow(const HXDragImageWindow&) = delete;
    HXDragImageWindow& operator=(const HXDragImageWindow&) = delete;

    // The pointer is now at `mouse`.
    void moveTo(HXPoint mouse);
    // The drag ended without a drop: back to where the image started, in a few steps.
    void slideBack();
    const std::shared_ptr<HXWindow>& window() const { return _window; }

private:
    std::shared_ptr<HXWindow> _window;
    HXPoint _offset {}; // the image's origin from the pointer
    HXPoint _start {};
};
