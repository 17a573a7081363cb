#pragma once

#include <memory>
#include <optional>
#include <string>

#include <graphics/Color.h>
#include <uikit/BarDrawing.h>
#include <uikit/TextField.h>
#include <uikit/TextFieldDelegate.h>
#include <uikit/View.h>

namespace ui {

class Control;
class SearchBar;
class SearchDisplayController;

// What a search bar tells and asks its delegate, as the platform's protocol; all optional.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    [[nodiscard]] virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) { }
    [[nodiscard]] virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) { }
    // After every change of the text by the user (typing, deleting, the clear button).
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*searchText*/) { }
    // The keyboard's search key. The bar keeps editing; the delegate resigns it if it wants.
    virtual void searchBarSearchButtonClicked(SearchBar&) { }
    virtual void searchBarCancelButtonClicked(SearchBar&) { }
};

// A search field on a bar, in the manner of the platform's search bar: a rounded text field with
// a magnifying glass and a placeholder on a bar of the bar style and tint, and a Cancel button on
// the right when asked for (a search display controller asks while searching). The keyboard's
// return key reads "Search" and reports searchBarSearchButtonClicked.
//
// The delegate is not owned: whoever sets it clears it before it goes away. A search display
// controller made with the bar hears the bar's events after the delegate (it clears its link
// when it goes). Main thread only.
class SearchBar : public View, private TextFieldDelegate {
public:
    static constexpr double kHeight = 44;

    [[nodiscard]] static std::shared_ptr<SearchBar> create(const cg::Rect& frame = { 0, 0, 320, kHeight });
    ~SearchBar() override;

    // Non-owning: whoever sets the delegate clears it (with nullptr) before it goes away, or
    // outlives the search bar.
    void setDelegate(SearchBarDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] SearchBarDelegate* delegate() const { return m_delegate; }

    [[nodiscard]] const std::string& text() const;
    // Setting the text from code tells the delegate nothing.
    void setText(std::string text);
    [[nodiscard]] const std::string& placeholder() const;
    void setPlaceholder(std::string placeholder);
    [[nodiscard]] BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    [[nodiscard]] const std::optional<cg::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<cg::Color> color);
    [[nodiscard]] bool showsCancelButton() const { return m_showsCancelButton; }
    void setShowsCancelButton(bool shows) { setShowsCancelButton(shows, false); }
    void setShowsCancelButton(bool shows, bool animated);
    void setAutocorrectionType(TextAutocorrectionType type);
    void setAutocapitalizationType(TextAutocapitalizationType type);
    void setKeyboardType(KeyboardType type);

    // The field inside, for tests and for placing things beside it.
    [[nodiscard]] const std::shared_ptr<TextField>& textField() const { return m_field; }
    [[nodiscard]] std::shared_ptr<Control> cancelButton() const;

    [[nodiscard]] bool isFirstResponder() const { return m_field->isFirstResponder(); }
    bool becomeFirstResponder() override { return m_field->becomeFirstResponder(); }
    bool resignFirstResponder() override { return m_field->resignFirstResponder(); }

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "SearchBar"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit SearchBar(const cg::Rect& frame);

private:
    friend class SearchDisplayController;

    // TextFieldDelegate.
    bool textFieldShouldBeginEditing(TextField&) override;
    void textFieldDidBeginEditing(TextField&) override;
    bool textFieldShouldEndEditing(TextField&) override;
    void textFieldDidEndEditing(TextField&) override;
    bool textFieldShouldReturn(TextField&) override;
    void textDidChange();
    void cancelTapped();
    [[nodiscard]] cg::Color effectiveTint() const;

    SearchBarDelegate* m_delegate { nullptr };
    SearchDisplayController* m_displayController { nullptr };
    std::shared_ptr<TextField> m_field;
    std::shared_ptr<Control> m_cancelButton;
    BarStyle m_barStyle { BarStyle::Default };
    std::optional<cg::Color> m_tintColor;
    bool m_showsCancelButton { false };
};

} // namespace ui
