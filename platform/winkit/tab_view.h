/*
 * Declares a view that shows one item's view at a time. The items sit in order in a vector of
 * shared pointers, and the selected item is held in a separate field. Each item points back to its
 * tab view through a plain pointer, and the tab view holds its delegate only weakly, so neither
 * back link keeps anything alive. The inline index helpers (at index, first, last) all pass their
 * item to selectTabViewItem, so they share its delegate checks and its false result on refusal.
 */
#pragma once
// HXTabView and HXTabViewItem: panes of views one at a time, chosen by a row of tabs along the top.
// The delegate may refuse a choice and hears about it before and after.
#include "platform/drawing/color.h"
#include "platform/drawing/font.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/view.h"

#include <memory>
#include <string>
#include <vector>

// Declared ahead because HXTabViewItem stores a pointer to the tab view before that class is
// defined.
class HXTabView;

enum HXTabViewType : int { HXTopTabsBezelBorder = 0, HXNoTabsBezelBorder = 4, HXNoTabsLineBorder = 5, HXNoTabsNoBorder = 6 };
enum HXTabState : int { HXSelectedTab = 0, HXBackgroundTab = 1, HXPressedTab = 2 };
// The tint of a control's selected parts: the desktop's accent colour, or none (clear), for a tab strip
// that offers nothing to choose.
enum HXControlTint : int { HXDefaultControlTint = 0, HXClearControlTint = 7 };

// Each item is also the accessible element of its tab, a child of the tab view: a screen reader names the
// tabs, tells the chosen one and chooses one by pressing it.
class HXTabViewItem : public HXObject, public HXAccessibilityElement {
public:
    // The identifier is the key that the identifier-based lookup and selection on HXTabView match
    // against.
    explicit HXTabViewItem(std::string identifier = {});

    const std::string& identifier() const { return _identifier; }
    void setIdentifier(const std::string& identifier) { _identifier = identifier; }
    const std::string& label() const { return _label; }
    void setLabel(const std::string& label);
    std::shared_ptr<HXView> view() const { return _view; }
    void setView(const std::shared_ptr<HXView>& view);
    HXColor color() const { return _color; }
    void setColor(const HXColor& color) { _color = color; }
    // No field holds the state: it is worked out on each call.
    HXTabState tabState() const;
    HXTabView* tabView() const { return _tabView; }
    // Non-owning back pointer that starts null. The tab view owns the item through the shared
    // pointers in its _items, not the other way round.
    void setTabView(HXTabView* tabView) { _tabView = tabView; }
    // Weak, so the item never keeps that view alive: lock() gives null once the view is destroyed,
    // and callers must check for it.
    std::shared_ptr<HXView> initialFirstResponder() const { return _initialFirstResponder.lock(); }
    void setInitialFirstResponder(const std::shared_ptr<HXView>& view) { _initialFirstResponder = view; }

    std::vector<std::string> accessibilityAttributeNames() const override;
    HXAccessibilityValue accessibilityAttributeValue(const std::string& attribute) const override;
    std::vector<std::string> accessibilityActionNames() const override;
    void accessibilityPerformAction(const std::string& action) override;

private:
    std::string _identifier;
    std::string _label;
    std::shared_ptr<HXView> _view;
    // New items take the standard control colour until setColor changes it.
    HXColor _color = HXColor::controlColor();
    HXTabView* _tabView = nullptr;
    std::weak_ptr<HXView> _initialFirstResponder;
};

// Every method has a default that allows the choice and otherwise does nothing, so a delegate
// overrides only what it cares about.
class HXTabViewDelegate {
public:
    virtual ~HXTabViewDelegate() = default;
    // Returning false refuses the choice, and selectTabViewItem then reports false.
    virtual bool shouldSelectTabViewItem(HXTabView& tabView, HXTabViewItem& item) { (void)tabView, (void)item; return true; }
    virtual void willSelectTabViewItem(HXTabView& tabView, HXTabViewItem& item) { (void)tabView, (void)item; }
    virtual void didSelectTabViewItem(HXTabView& tabView, HXTabViewItem& item) { (void)tabView, (void)item; }
    virtual void didChangeNumberOfTabViewItems(HXTabView& tabView) { (void)tabView; }
};

class HXTabView : public HXView, public HXAccessibilityElement {
public:
    explicit HXTabView(HXRect frame = HXZeroRect);
    ~HXTabView() override;
    // Fixed strip height, constexpr so it can be used in constant expressions.
    static constexpr double tabHeight() { return 24; }

    void addTabViewItem(const std::shared_ptr<HXTabViewItem>& item);
    void insertTabViewItem(const std::shared_ptr<HXTabViewItem>& item, long index);
    void removeTabViewItem(const std::shared_ptr<HXTabViewItem>& item);
    const std::vector<std::shared_ptr<HXTabViewItem>>& tabViewItems() const { return _items; }
    long numberOfTabViewItems() const { return long(_items.size()); }
    long indexOfTabViewItem(const std::shared_ptr<HXTabViewItem>& item) const;
    long indexOfTabViewItemWithIdentifier(const std::string& identifier) const;
    std::shared_ptr<HXTabViewItem> tabViewItemAtIndex(long index) const;

    std::shared_ptr<HXTabViewItem> selectedTabViewItem() const { return _selected; }
    // False when the delegate refused (or there is no such item).
    bool selectTabViewItem(const std::shared_ptr<HXTabViewItem>& item);
    bool selectTabViewItemAtIndex(long index) { return selectTabViewItem(tabViewItemAtIndex(index)); }
    bool selectTabViewItemWithIdentifier(const std::string& identifier);
    void selectFirstTabViewItem(HXObject* = nullptr) { selectTabViewItemAtIndex(0); }
    // With no items this asks for index -1.
    void selectLastTabViewItem(HXObject* = nullptr) { selectTabViewItemAtIndex(numberOfTabViewItems() - 1); }
    void selectNextTabViewItem(HXObject* sender = nullptr);
    void selectPreviousTabViewItem(HXObject* sender = nullptr);

    // Weak: once the delegate object is destroyed this returns null, so each use must test the
    // result.
    std::shared_ptr<HXTabViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<HXTabViewDelegate>& delegate) { _delegate = delegate; }
    HXTabViewType tabViewType() const { return _type; }
    void setTabViewType(HXTabViewType type);
    const HXFont& font() const { return _font; }
    void setFont(const HXFont& font);
    HXControlSize controlSize() const { return _controlSize; }
    void setControlSize(HXControlSize size);
    // Clear draws the selected tab without the accent colour and its label greyed.
    HXControlTint controlTint() const { return _tint; }
    void setControlTint(HXControlTint tint);
    // Where the selected item's view goes.
    HXRect contentRect() const;
    HXRect rectOfTabAtIndex(long index) const;
    std::shared_ptr<HXTabViewItem> tabViewItemAtPoint(HXPoint point) const;

    // Flipped so that y grows downward from the top edge, where the tab strip sits.
    bool isFlipped() const override { return true; }
    void drawRect(HXRect dirtyRect) override;
    void mouseDown(const HXEvent& event) override;
    void keyDown(const HXEvent& event) override;
    // Only the style with a tab strip, and only with at least one item, takes keyboard focus.
    bool acceptsFirstResponder() const override { return _type == HXTopTabsBezelBorder && !_items.empty(); }
    bool acceptsFirstResponderForMouseDown(const HXEvent& event) const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void setFrame(HXRect frame) override;

    std::vector<std::string> accessibilityAttributeNames() const override;
    HXAccessibilityValue accessibilityAttributeValue(const std::string& attribute) const override;
    bool accessibilityIsAttributeSettable(const std::string& attribute) const override;
    void accessibilitySetValue(const HXAccessibilityValue& value, const std::string& attribute) override;

private:
    void placeSelectedView();

    std::vector<std::shared_ptr<HXTabViewItem>> _items;
    // Held apart from _items, so the selected item is a shared pointer to one of the list's
    // entries rather than an index into it.
    std::shared_ptr<HXTabViewItem> _selected;
    std::weak_ptr<HXTabViewDelegate> _delegate;
    HXTabViewType _type = HXTopTabsBezelBorder;
    HXControlTint _tint = HXDefaultControlTint;
    HXFont _font = HXFont::systemFontOfSize(HXFont::smallSystemFontSize());
    HXControlSize _controlSize = HXRegularControlSize;
    // Starts at -1, outside any valid index into _items.
    long _pressed = -1;
};
