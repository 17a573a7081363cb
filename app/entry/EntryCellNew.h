/*
 * Declares the row and the delegate through which it reports taps on its value and clear button.
 * The owner sets type, value, colours and input view; the row keeps them and applies them when the
 * matching action runs. Several setters only store, so their order relative to setCurrentValue and
 * setCellType matters.
 */
#pragma once

#include "EntryRowChrome.h"

#include <graphics/Color.h>
#include <uikit/TableViewCell.h>

#include <memory>
#include <optional>
#include <string>

class CustomInputViewButton;
// Declared ahead because the delegate's callbacks take the cell by reference.
class EntryCellNew;
namespace ui {
class Button;
class Label;
class TextField;
} // namespace ui

class EntryCellDelegate {
public:
    virtual ~EntryCellDelegate() = default;
    virtual void entryCellDidChangeTextField(EntryCellNew&, ui::TextField&) { }
    virtual void didPressEntryCell(EntryCellNew&) { }
    // Sent in every mode; in mode 3 the label already shows the default text.
    virtual void didClearEntryCell(EntryCellNew&) { }
    // Sent before the button becomes first responder and before the row is selected, and only when
    // an input view is set.
    virtual void willBecomeFirstResponder(EntryCellNew&) { }
};

// A form row with an icon column and, in mode 3, a tappable value label that brings up an input
// view, and a clear button. An alternative to EntryCell that no screen uses. Main thread; the
// delegate is not owned.
class EntryCellNew : public ui::TableViewCell {
public:
    static constexpr int kInputMode = 3;

    [[nodiscard]] static std::shared_ptr<EntryCellNew> initWithMode(int mode, std::string reuseIdentifier);
    EntryCellNew(int mode, std::string reuseIdentifier);

    void setCellType(int type);
    void setCellTitle(const std::optional<std::string>& title);
    void setCurrentValue(const std::optional<std::string>& value);
    void setInputView(std::shared_ptr<ui::View> view);
    void showFirstResponder();
    void clearButtonPressed();

    [[nodiscard]] const std::string& cellTitle() const { return m_cellTitle; }
    [[nodiscard]] const std::string& currentValue() const { return m_currentValue; }
    // Only stored: set it before setCurrentValue, which applies it to the label.
    void setCurrentValueColor(const cg::Color& color) { m_currentValueColor = color; }
    // Shown once the clear button is pressed, not when the value is set to empty.
    void setDefaultValue(std::string value) { m_defaultValue = std::move(value); }
    void setDefaultValueColor(const cg::Color& color) { m_defaultValueColor = color; }
    // The icon follows at the next setCellType or setSelected.
    void setHasValue(bool hasValue) { m_hasValue = hasValue; }
    [[nodiscard]] bool hasValue() const { return m_hasValue; }
    void setDelegate(EntryCellDelegate* delegate) { m_delegate = delegate; }
    // Null outside mode 3, as is clearButton().
    [[nodiscard]] const std::shared_ptr<ui::Label>& cellLabel() const { return m_cellLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Button>& clearButton() const { return m_btnClearValue; }
    [[nodiscard]] const std::string& iconName() const { return m_iconName; }

    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;
    [[nodiscard]] std::string className() const override { return "EntryCellNew"; }

private:
    int m_mode { 0 };
    // -1 lies outside the known types, so selecting the row before setCellType recolours it
    // without setting an icon.
    int m_cellType { -1 };
    std::string m_cellTitle;
    std::string m_currentValue;
    cg::Color m_currentValueColor { cg::Color::darkGrayColor() };
    std::string m_defaultValue;
    cg::Color m_defaultValueColor { cg::Color::lightGrayColor() };
    bool m_hasValue { false };
    std::string m_iconName;
    EntryRowChrome m_chrome;
    std::shared_ptr<CustomInputViewButton> m_inputViewButton;
    std::shared_ptr<ui::Label> m_cellLabel;
    std::shared_ptr<ui::Button> m_btnClearValue;
    std::shared_ptr<ui::View> m_inputView;
    // Null turns the callbacks off; otherwise it must stay valid while the row can call it.
    EntryCellDelegate* m_delegate { nullptr };
};
