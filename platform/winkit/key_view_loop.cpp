#include "platform/winkit/key_view_loop.h"

#include "platform/winkit/control.h"
#include "platform/winkit/text_view.h"
#include "platform/winkit/toolbar.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Whether the view could take the focus when shown: field editors lent to a field never count.
bool takesFocus(const HXView& view)
{
    if (auto* text = dynamic_cast<const HXTextView*>(&view); text && text->isFieldEditor())
        return false;
    if (view.acceptsFirstResponder())
        return true;
    // A control that is off now (Options… until a kind that has options is chosen) keeps its place:
    // Tab reaches it once it is on, and passes it by while it is off.
    auto* control = dynamic_cast<const HXControl*>(&view);
    return control && !control->isEnabled();
}

void collect(const std::shared_ptr<HXView>& view, std::vector<std::shared_ptr<HXView>>& out)
{
    for (const auto& sub : view->subviews()) {
        if (takesFocus(*sub))
            out.push_back(sub);
        collect(sub, out);
    }
}

}  // namespace

namespace {

// Links `views` in reading order; the first of `initialCandidates` order that takes the focus becomes
// the window's initial first responder when it has none.
void linkInReadingOrder(std::vector<std::shared_ptr<HXView>> views, HXWindow* window,
    const std::shared_ptr<HXView>& outsideContent)
{
    if (views.empty())
        return;
    struct Place {
        double top;
        double left;
    };
    auto place = [](const HXView& v) {
        HXRect r = v.convertRectToView(v.bounds(), nullptr);  // base coordinates: y up
        return Place { -std::round(HXMaxY(r)), std::round(HXMinX(r)) };
    };
    std::stable_sort(views.begin(), views.end(), [&](const auto& a, const auto& b) {
        Place pa = place(*a), pb = place(*b);
        // Rows closer than a few points are one line.
        if (std::abs(pa.top - pb.top) > 4)
            return pa.top < pb.top;
        return pa.left < pb.left;
    });
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->setNextKeyView(views[(i + 1) % views.size()]);
    if (window && !window->initialFirstResponder()) {
        // Typing starts in the content, not in the window's toolbar.
        std::vector<std::shared_ptr<HXView>> content;
        for (const auto& v : views)
            if (v != outsideContent)
                content.push_back(v);
        if (content.empty())
            return;
        auto first = std::find_if(
            content.begin(), content.end(), [](const auto& v) { return v->acceptsFirstResponder(); });
        window->setInitialFirstResponder(first != content.end() ? *first : content.front());
    }
}

} // namespace

void HXRecalculateKeyViewLoop(HXView& root)
{
    std::vector<std::shared_ptr<HXView>> views;
    collect(std::static_pointer_cast<HXView>(root.shared_from_this()), views);
    auto window = root.window();
    linkInReadingOrder(std::move(views), window.get(), nullptr);
}

void HXRecalculateKeyViewLoop(HXWindow& window)
{
    auto content = window.contentView();
    if (!content)
        return;
    std::vector<std::shared_ptr<HXView>> views;
    collect(content, views);
    // A toolbar that takes the focus (one with panes to choose) comes first in the loop, as it shows.
    std::shared_ptr<HXView> toolbarView;
    if (auto toolbar = window.toolbar(); toolbar && toolbar->isVisible()) {
        auto view = std::static_pointer_cast<HXView>(toolbar->toolbarView());
        if (view->window().get() == &window && view->acceptsFirstResponder()) {
            toolbarView = view;
            views.push_back(view);
        }
    }
    linkInReadingOrder(std::move(views), &window, toolbarView);
}
