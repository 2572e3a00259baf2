/*
 * Collects a property-list dictionary describing a movie document's player window. Time, duration
 * and rate come from the movie whenever there is one. Everything else comes only from a standard
 * window controller whose window is loaded: the window's frame, visibility, any sheet, the movie
 * rectangle and size, focus, shown texts, and the screen rectangles and actions of its controls.
 * Times are in seconds, and each rectangle is a four-number array in screen coordinates.
 */
#include "player/window/player_window_status.h"

#include "document/movie_document.h"
#include "player/controls/image_button.h"
#include "player/controls/movie_controls_view.h"
#include "player/timeline/lcd_view.h"
#include "player/timeline/time_code_field.h"
#include "player/window/movie_view.h"
#include "player/window/movie_window_controller.h"

#include "platform/mvkit/playback/movie_playback.h"
#include "platform/mvkit/playback/movie_player.h"
#include "platform/winkit/image_view.h"

namespace {

// The array is ordered x, y, width, height, so (10, 20, 300, 40) becomes [10, 20, 300, 40].
HXPropertyList rectList(const HXRect& r)
{
    return HXPropertyList(HXPropertyList::Array { HXPropertyList(r.origin.x), HXPropertyList(r.origin.y),
        HXPropertyList(r.size.width), HXPropertyList(r.size.height) });
}

// The interval starts at zero so that the answer has a defined value on every path.
double seconds(MVTime time)
{
    double s = 0;
    MVGetTimeInterval(time, &s);
    return s;
}

// Converting to the screen needs a window, so a view that is in none answers the zero rectangle.
HXRect screenRect(const HXView& view)
{
    return view.window() ? view.convertRectToScreen(view.bounds()) : HXZeroRect;
}

} // namespace

HXPropertyList::Dictionary MVPPlayerWindowStatus(const MVPMovieDocument& document)
{
    HXPropertyList::Dictionary status;
    // The kind is "standard" only for an MVPMovieWindowController; any other controller, or none,
    // reports "other" and gets only the movie's timing below.
    auto controller = std::dynamic_pointer_cast<MVPMovieWindowController>(document.playerWindowController());
    status["kind"] = HXPropertyList(std::string(controller ? "standard" : "other"));
    if (auto movie = document.movie()) {
        MVTime now = movie->currentTime();
        // When the standard controller's movie view has a playback, its clock is reported instead
        // of the movie's own current time.
        if (controller && controller->movieView() && controller->movieView()->playback())
            now = controller->movieView()->playback()->currentTime();
        status["currentTime"] = HXPropertyList(seconds(now));
        status["duration"] = HXPropertyList(seconds(movie->duration()));
        status["rate"] = HXPropertyList(double(movie->rate()));
    }
    // Before the window loads, the status stops here, with only the kind and the timing.
    if (!controller || !controller->isWindowLoaded())
        return status;
    auto window = controller->window();
    status["windowFrame"] = rectList(window->frame());
    status["visible"] = HXPropertyList(window->isVisible());
    // A sheet over the window (the print panel, a save panel, an alert): its title and where it is.
    if (auto sheet = window->attachedSheet())
        status["sheet"] = HXPropertyList(HXPropertyList::Dictionary {
            { "title", HXPropertyList(sheet->title()) }, { "frame", rectList(sheet->frame()) } });
    if (auto view = controller->movieView()) {
        // This is the movie's bounds within the view, not the whole view, in screen coordinates;
        // it is the zero rectangle while the view is outside any window.
        status["movieRect"] = rectList(view->window() ? view->convertRectToScreen(view->movieBounds()) : HXZeroRect);
        HXSize size = controller->movieSize();
        status["movieSize"]
            = HXPropertyList(HXPropertyList::Array { HXPropertyList(size.width), HXPropertyList(size.height) });
        // This is true only when the movie view itself is the first responder, not one of its
        // subviews.
        status["movieViewFocused"] = HXPropertyList(window->firstResponder() == view);
        // The texts drawn over the picture now (subtitles, captions, text tracks).
        if (auto playback = view->playback()) {
            HXPropertyList::Array texts;
            for (const auto& text : playback->player().presentedTexts())
                texts.push_back(HXPropertyList(text.text));
            status["shownTexts"] = HXPropertyList(std::move(texts));
        }
    }
    if (auto movie = document.movie())
        status["closedCaptionsVisible"] = HXPropertyList(movie->closedCaptionsVisible());
    if (controller->controlsStrip())
        status["controlsRect"] = rectList(screenRect(*controller->controlsStrip()));
    if (controller->resizeThumb())
        status["resizeThumbRect"] = rectList(screenRect(*controller->resizeThumb()));
    if (auto play = controller->playButton())
        status["playButtonRect"] = rectList(screenRect(*play));
    // What the transport bar's buttons do, left to right (the outer ones go by chapter in chapter mode).
    if (auto bar = controller->movieControlsView()) {
        HXPropertyList::Array actions;
        // Positions without a button are skipped, so the array may hold fewer than five entries,
        // and an index does not name a position. A button without an action gives an empty string.
        for (auto position : { MVPMovieControlsView::LeftButton, MVPMovieControlsView::LeftCenterButton,
                 MVPMovieControlsView::CenterButton, MVPMovieControlsView::RightCenterButton,
                 MVPMovieControlsView::RightButton })
            if (auto button = bar->button(position))
                actions.push_back(
                    HXPropertyList(button->action().isNull() ? std::string() : button->action().name()));
        status["transportActions"] = HXPropertyList(std::move(actions));
        if (auto right = bar->button(MVPMovieControlsView::RightButton))
            status["rightButtonRect"] = rectList(screenRect(*right));
    }
    // The span of the timeline (the whole movie, or the current chapter in chapter-clip mode) and the
    // time readout as it shows.
    if (auto lcd = controller->LCDView()) {
        const auto& source = lcd->mediaSource();
        status["timelineStart"] = HXPropertyList(seconds(source.timeStart()));
        status["timelineDuration"] = HXPropertyList(seconds(source.duration()));
        if (auto field = lcd->timeCodeField())
            status["timeText"] = HXPropertyList(field->stringValue());
    }
    return status;
}
