#include "platform/winkit/dragging.h"

#include "platform/basekit/url.h"
#include "platform/winkit/application.h"
#include "platform/winkit/drag_image_window.h"
#include "platform/winkit/pasteboard.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <filesystem>
#include <limits>

namespace {

int dragSequence = 0;

class DraggingInfo : public HXDraggingInfo {
public:
    std::shared_ptr<HXPasteboard> pasteboard;
    HXPoint location;
    std::shared_ptr<HXWindow> window;
    HXDraggingSource* source = nullptr;
    unsigned mask = HXDragOperationEvery;
    int sequence = 0;
    std::shared_ptr<HXImage> image;

    std::shared_ptr<HXPasteboard> draggingPasteboard() const override { return pasteboard; }
    HXPoint draggingLocation() const override { return location; }
    std::shared_ptr<HXWindow> draggingDestinationWindow() const override { return window; }
    HXDraggingSource* draggingSource() const override { return source; }
    unsigned draggingSourceOperationMask() const override { return mask; }
    int draggingSequenceNumber() const override { return sequence; }
    std::shared_ptr<HXImage> draggedImage() const override { return image; }
};

// The deepest view under the point that takes one of the pasteboard's types and is a destination.
std::shared_ptr<HXView> destinationAt(const std::shared_ptr<HXWindow>& window, HXPoint location, HXPasteboard& board)
{
    if (!window || !window->frameView())
        return nullptr;
    for (auto v = window->frameView()->hitTest(location); v; v = v->superview()) {
        if (!dynamic_cast<HXDraggingDestination*>(v.get()))
            continue;
        if (!board.availableTypeFromArray(v->registeredDraggedTypes()).empty())
            return v;
    }
    return nullptr;
}

// The modifier keys narrow what the source allows: Option copies, Control links, Command moves.
unsigned narrowedMask(unsigned mask, uint32_t modifiers, HXDraggingSource* source)
{
    if (source && source->ignoreModifierKeysWhileDragging())
        return mask;
    if (modifiers & HXAlternateKeyMask)
        return mask & HXDragOperationCopy;
    if (modifiers & HXControlKeyMask)
        return mask & HXDragOperationLink;
    if (modifiers & HXCommandKeyMask)
        return mask & HXDragOperationMove;
    return mask;
}

// What of a drag of our own would open as a drop from the desktop does: its files, and the URLs or paths
// its text names.
HXExternalDragItems openableItems(HXPasteboard& board)
{
    HXExternalDragItems items;
    if (!board.availableTypeFromArray({ HXFilenamesPboardType }).empty())
        items.files = board.fileNames();
    if (!board.availableTypeFromArray({ HXStringPboardType }).empty()) {
        auto named = HXExternalDragItems::fromText(board.stringForType(HXStringPboardType).value_or(""));
        items.files.insert(items.files.end(), named.files.begin(), named.files.end());
        items.urls = named.urls;
    }
    return items;
}

// One drag in progress over the program's windows.
struct DragSession {
    DraggingInfo info;
    std::shared_ptr<HXView> current;
    unsigned operation = HXDragOperationNone;

    void moveTo(const std::shared_ptr<HXWindow>& window, HXPoint locationInWindow, unsigned mask)
    {
        info.window = window;
        info.location = locationInWindow;
        info.mask = mask;
        auto target = destinationAt(window, locationInWindow, *info.pasteboard);
        if (target != current) {
            if (current)
                dynamic_cast<HXDraggingDestination*>(current.get())->draggingExited(info);
            current = target;
            operation = current ? dynamic_cast<HXDraggingDestination*>(current.get())->draggingEntered(info) : 0;
        } else if (current) {
            operation = dynamic_cast<HXDraggingDestination*>(current.get())->draggingUpdated(info);
        }
        // A view that takes a drag of its own items decides what the drop does there: a list that offers
        // its rows to others only as links still moves them within itself.
        bool withinSource
            = current && info.source && dynamic_cast<HXDraggingSource*>(current.get()) == info.source;
        if (!withinSource)
            operation &= mask;
    }

    // The drop: true when the destination took it.
    bool drop()
    {
        if (!current || operation == HXDragOperationNone) {
            if (current)
                dynamic_cast<HXDraggingDestination*>(current.get())->draggingExited(info);
            return false;
        }
        auto* destination = dynamic_cast<HXDraggingDestination*>(current.get());
        if (!destination->prepareForDragOperation(info) || !destination->performDragOperation(info))
            return false;
        destination->concludeDragOperation(info);
        return true;
    }
};

}  // namespace

unsigned HXView::dragImage(const std::shared_ptr<HXImage>& image, HXPoint imageLocation, HXSize,
    const HXEvent& event, const std::shared_ptr<HXPasteboard>& pasteboard, HXDraggingSource* source,
    bool slideBack)
{
    auto& app = *HXApplication::sharedApplication();
    auto keep = shared_from_this();
    DragSession session;
    session.info.pasteboard = pasteboard ? pasteboard : HXPasteboard::pasteboardWithName(HXDragPboard);
    session.info.source = source;
    session.info.sequence = ++dragSequence;
    session.info.image = image;
    unsigned allowed = source ? source->draggingSourceOperationMaskForLocal(true) : HXDragOperationEvery;
    auto startWindow = window();
    HXPoint startScreen = startWindow ? startWindow->convertBaseToScreen(event.locationInWindow()) : event.locationInWindow();
    if (source)
        source->draggedImageBeganAt(startScreen);
    // The image follows the pointer from where it lies in this view.
    HXPoint imageScreen = startWindow
        ? startWindow->convertBaseToScreen(convertPointToView(imageLocation, nullptr))
        : imageLocation;
    HXDragImageWindow shown(image, imageScreen, startScreen);
    // The drag starts once the pointer has moved some way from the press: the image is where it is now.
    shown.moveTo(HXEvent::mouseLocation());

    HXPoint lastScreen = startScreen;
    std::shared_ptr<HXWindow> lastOver;
    for (;;) {
        auto next = app.nextEventMatchingMask(HXLeftMouseDraggedMask | HXLeftMouseUpMask | HXFlagsChangedMask,
            std::numeric_limits<double>::infinity(), HXEventTrackingRunLoopMode, true);
        if (!next)
            break;
        auto w = next->window();
        HXPoint screen = w ? w->convertBaseToScreen(next->locationInWindow()) : lastScreen;
        lastScreen = screen;
        // The window under the mouse: the frontmost visible window containing the point.
        std::shared_ptr<HXWindow> over;
        shown.moveTo(screen);
        for (auto& candidate : app.orderedWindows()) {
            if (!candidate->ignoresMouseEvents() && HXPointInRect(screen, candidate->frame())) {
                over = candidate;
                break;
            }
        }
        lastOver = over;
        unsigned mask = narrowedMask(allowed, next->modifierFlags(), source);
        session.moveTo(over, over ? over->convertScreenToBase(screen) : HXZeroPoint, mask);
        if (source && next->type() == HXLeftMouseDragged)
            source->draggedImageMovedTo(screen);
        if (next->type() == HXLeftMouseUp)
            break;
    }
    unsigned result = session.drop() ? session.operation : HXDragOperationNone;
    // Files and locations dropped on another of our windows where no view takes them open, as they do
    // when dropped there from the desktop.
    HXExternalDragItems toOpen;
    const unsigned opening = allowed & (HXDragOperationCopy | HXDragOperationLink);
    if (result == HXDragOperationNone && lastOver && lastOver != startWindow && opening) {
        toOpen = openableItems(*session.info.pasteboard);
        if (!toOpen.empty())
            result = (opening & HXDragOperationCopy) ? HXDragOperationCopy : HXDragOperationLink;
    }
    if (result == HXDragOperationNone && slideBack)
        shown.slideBack();
    if (source)
        source->draggedImageEndedAt(lastScreen, result);
    if (!toOpen.empty()) {
        std::vector<std::string> items = toOpen.files;
        items.insert(items.end(), toOpen.urls.begin(), toOpen.urls.end());
        app.openFiles(items);
    }
    return result;
}

// Drags from other programs

namespace {

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find_first_of("\r\n");
        auto line = text.substr(0, end);
        auto first = line.find_first_not_of(" \t");
        auto last = line.find_last_not_of(" \t");
        if (first != std::string_view::npos)
            lines.push_back(line.substr(first, last - first + 1));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A URI of the list: false when it is none we can open.
bool addURI(HXExternalDragItems& items, std::string_view text)
{
    auto url = HXURL::URLWithString(text);
    if (!url || url->scheme().empty())
        return false;
    if (url->isFileURL()) {
        // Another machine's file is nothing we can read.
        if (!url->host().empty() && url->host() != "localhost")
            return false;
        std::string path = url->path();
        if (path.empty() || path.front() != '/')
            return false;
        items.files.push_back(path);
        return true;
    }
    if (text.find("://") == std::string_view::npos)
        return false; // mailto:, data: and the like locate no movie
    items.urls.emplace_back(text);
    return true;
}

} // namespace

HXExternalDragItems HXExternalDragItems::fromURIList(std::string_view text)
{
    HXExternalDragItems items;
    for (auto line : linesOf(text))
        if (line.front() != '#')
            addURI(items, line);
    return items;
}

HXExternalDragItems HXExternalDragItems::fromText(std::string_view text)
{
    HXExternalDragItems items;
    for (auto line : linesOf(text)) {
        if (line.front() == '/') {
            std::error_code ec;
            std::string path(line);
            if (!std::filesystem::exists(path, ec))
                return {};
            items.files.push_back(std::filesystem::path(path).lexically_normal().string());
        } else if (!addURI(items, line)) {
            return {};
        }
    }
    return items;
}

struct HXExternalDrag {
    DragSession session;
    HXExternalDragItems items;
    bool offered = false; // the items are on the pasteboard
};

unsigned HXApplication::externalDragMoved(
    const std::shared_ptr<HXWindow>& window, HXPoint location, const HXExternalDragItems& items)
{
    if (!_externalDrag) {
        _externalDrag = std::make_shared<HXExternalDrag>();
        _externalDrag->session.info.sequence = ++dragSequence;
    }
    auto& drag = *_externalDrag;
    if (!drag.offered || drag.items.files != items.files || drag.items.urls != items.urls) {
        auto board = HXPasteboard::pasteboardWithName(HXDragPboard);
        std::vector<std::string> types;
        if (!items.files.empty())
            types.push_back(HXFilenamesPboardType);
        if (!items.urls.empty())
            types.push_back(HXStringPboardType);
        board->declareTypes(types, nullptr);
        if (!items.files.empty())
            board->setFileNames(items.files);
        if (!items.urls.empty()) {
            std::string text;
            for (auto& url : items.urls)
                text += (text.empty() ? "" : "\n") + url;
            board->setString(text, HXStringPboardType);
        }
        drag.items = items;
        drag.offered = true;
        drag.session.info.pasteboard = board;
    }
    // Files from the desktop may be copied, linked or moved.
    drag.session.moveTo(window, location,
        HXDragOperationCopy | HXDragOperationLink | HXDragOperationGeneric | HXDragOperationMove);
    if (drag.session.operation != HXDragOperationNone)
        return drag.session.operation;
    // Nobody under the mouse wants them: a drop opens them.
    return items.empty() ? HXDragOperationNone : HXDragOperationCopy;
}

void HXApplication::externalDragExited()
{
    auto drag = std::move(_externalDrag);
    if (drag && drag->session.current)
        dynamic_cast<HXDraggingDestination*>(drag->session.current.get())->draggingExited(drag->session.info);
}

bool HXApplication::externalDragDropped()
{
    auto drag = std::move(_externalDrag);
    if (!drag || drag->items.empty()) {
        if (drag && drag->session.current)
            dynamic_cast<HXDraggingDestination*>(drag->session.current.get())
                ->draggingExited(drag->session.info);
        return false;
    }
    if (!drag->session.drop()) {
        // Nobody under the mouse wanted them: open them, files first.
        std::vector<std::string> items = drag->items.files;
        items.insert(items.end(), drag->items.urls.begin(), drag->items.urls.end());
        openFiles(items);
    }
    return true;
}

void HXApplication::handleFileDrop(const std::shared_ptr<HXWindow>& window, HXPoint location,
    const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    externalDragExited();
    HXExternalDragItems items;
    items.files = paths;
    externalDragMoved(window, location, items);
    externalDragDropped();
}
