/*
 * Builds the plain controls the panes lay out (labels, check boxes, push buttons, sliders and
 * scrolling tables) and holds two shared desktop helpers: a localized-string lookup that falls
 * back to its key, and a file-manager reveal. Each builder answers a new control that the caller
 * places; only MVPMakeTable adds its result, wrapped in a scroll view, to a parent.
 * MVPSelectFileInFileViewer quotes the file URI with MVPGVariantStringLiteral for the session-bus
 * call, and starts xdg-open when that call fails.
 */
#include "pane_views.h"

#include "platform/basekit/strings.h"
#include "platform/basekit/task.h"
#include "platform/basekit/url.h"

#include <filesystem>

std::shared_ptr<HXTextField> MVPMakeLabel(HXRect frame, const std::string& text, int alignment)
{
    auto label = std::make_shared<HXTextField>(frame);
    label->setEditable(false);
    label->setSelectable(false);
    label->setBezeled(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    // The int is cast to HXTextAlignment unchecked; the picture pane passes 0, 1 and 2.
    label->setAlignment(HXTextAlignment(alignment));
    label->setStringValue(text);
    return label;
}

std::shared_ptr<HXButton> MVPMakeCheckBox(HXRect frame, const std::string& title)
{
    auto box = std::make_shared<HXButton>(frame, title);
    box->setButtonType(HXSwitchButton);
    return box;
}

std::shared_ptr<HXButton> MVPMakePushButton(HXRect frame, const std::string& title)
{
    auto button = std::make_shared<HXButton>(frame, title);
    button->setBezelStyle(HXRoundedBezelStyle);
    return button;
}

namespace {

class PaneSlider : public HXSlider {
public:
    using HXSlider::HXSlider;
    // For a click this answers whatever acceptsFirstResponder answers, so a click focuses the
    // slider whenever it can take focus at all.
    bool acceptsFirstResponderForMouseDown(const HXEvent&) const override { return acceptsFirstResponder(); }
};

} // namespace

std::shared_ptr<HXSlider> MVPMakeSlider(HXRect frame)
{
    return std::make_shared<PaneSlider>(frame);
}

std::shared_ptr<HXTableView> MVPMakeTable(const std::shared_ptr<HXView>& parent, HXRect frame,
    const std::vector<std::string>& identifiers, const std::vector<std::string>& titles)
{
    auto scroll = std::make_shared<HXScrollView>(frame);
    scroll->setHasVerticalScroller(true);
    // The table is the scroll view's document view, so it sits at the origin with the frame's
    // size, not at the frame's position.
    auto table = std::make_shared<HXTableView>(HXRect { {}, frame.size });
    // The columns share the width minus 20 points; for example, 300 wide with 2 identifiers gives
    // 140 each. With no identifiers, max avoids a division by zero and no column is added.
    double width = (frame.size.width - 20) / double(std::max<size_t>(identifiers.size(), 1));
    for (size_t i = 0; i < identifiers.size(); ++i) {
        auto column = std::make_shared<HXTableColumn>(identifiers[i]);
        // When there are fewer titles than identifiers, the identifier is used as the title.
        column->setTitle(i < titles.size() ? titles[i] : identifiers[i]);
        column->setWidth(width);
        table->addTableColumn(column);
    }
    scroll->setDocumentView(table);
    scroll->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
    parent->addSubview(scroll);
    return table;
}

HXTableColumn* MVPTableColumn(HXTableView& table, const std::string& identifier)
{
    // A raw pointer taken from the shared pointer; it is valid only while something else holds the
    // column.
    return table.tableColumnWithIdentifier(identifier).get();
}

std::string MVPLocalizedString(const std::shared_ptr<HXBundle>& bundle, const std::string& key, const std::string& table)
{
    return bundle ? bundle->localizedStringForKey(key, {}, table) : key;
}

std::string MVPGVariantStringLiteral(const std::string& text)
{
    std::string literal = "'";
    for (char c : text) {
        // Only quotes and backslashes get a backslash: it's becomes 'it\'s'.
        if (c == '\'' || c == '\\')
            literal += '\\';
        literal += c;
    }
    return literal + "'";
}

bool MVPSelectFileInFileViewer(const std::string& path)
{
    namespace fs = std::filesystem;
    // Starts the program only when its file exists; otherwise null, which lets the caller fall
    // through to the next way.
    auto task = [](const std::string& program, std::vector<std::string> arguments) -> std::shared_ptr<HXTask> {
        return fs::exists(program) ? HXTask::launchedDetached(program, std::move(arguments)) : nullptr;
    };
    // The file manager's ShowItems call answers at once when no file manager offers it; a call still
    // running after a while has reached one (which may be starting up).
    constexpr double kCallWait = 2.0;
    std::string uri = HXURL::fileURLWithPath(path).absoluteString();
    if (auto call = task("/usr/bin/gdbus",
            { "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                "[" + MVPGVariantStringLiteral(uri) + "]", "''" })) {
        // Success when the call is still running after two seconds, or when it has exited normally
        // with status 0. A non-zero status or a signal within the wait falls through to xdg-open.
        if (!call->waitUntilExit(kCallWait)
            || (call->terminationReason() == HXTaskTerminationReason::Exit && call->terminationStatus() == 0))
            return true;
    }
    // Opens the folder that holds the file. True means only that xdg-open was started.
    return task("/usr/bin/xdg-open", { fs::path(path).parent_path().string() }) != nullptr;
}
