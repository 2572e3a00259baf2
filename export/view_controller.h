#pragma once
// ViewController: a share pane — an object that owns one view (made by its interface) and, given a
// movie, builds the parameters of the job that shares it. A pane that cannot build them answers
// {"ErrorTitle", "ErrorMessage"} instead.
//
// Panes tell the share sheet whether Share may be pressed by posting
// "ShareButtonEnableStateNotification" with themselves as object and {"enabled": bool}.
#include "platform/basekit/property_list.h"
#include "platform/drawing/geometry.h"
#include "platform/winkit/responder.h"

#include <memory>
#include <string>

class HXTextField;
class HXView;
class HXWindowController;
class MVMovie;

inline constexpr const char* ShareButtonEnableStateNotification = "ShareButtonEnableStateNotification";

class ViewController : public HXResponder {
public:
    std::shared_ptr<HXView> view() const { return _view; }
    void setView(std::shared_ptr<HXView> view) { _view = std::move(view); }
    HXWindowController* parent() const { return _parent; }
    void setParent(HXWindowController* parent) { _parent = parent; }

    virtual void setMVMovie(const std::shared_ptr<MVMovie>& movie) = 0;
    virtual HXPropertyList::Dictionary parameters() = 0;
    // After the interface made the pane and its views.
    virtual void awakeFromInterface() { }
    // What the pane said last about Share (it may say so while another pane shows): the sheet offers
    // Share by it when the pane is shown again. A pane that never said otherwise can share.
    bool isSharingEnabled() const { return _sharingEnabled; }

protected:
    // Tells the sheet whether Share may be pressed.
    void postSharingEnabled(bool enabled);
    // A line of text in a pane: not editable, and passed by the keyboard.
    static std::shared_ptr<HXTextField> makeLabel(HXRect frame, const std::string& text = {});

private:
    HXWindowController* _parent = nullptr; // the sheet, which owns the pane
    std::shared_ptr<HXView> _view;
    bool _sharingEnabled = true;
};
