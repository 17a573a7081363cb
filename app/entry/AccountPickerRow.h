/*
 * Declares the view that AccountPicker creates afresh for each wheel row it is asked for and fills
 * with one setAccount call.
 */
#pragma once

#include <uikit/View.h>

#include <memory>

class KxAccount;
namespace ui {
class Label;
}

// One row of the account wheel: the account icon and the account's name.
class AccountPickerRow : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<AccountPickerRow> initWithFrame(const cg::Rect& frame);
    explicit AccountPickerRow(const cg::Rect& frame);

    void setAccount(std::shared_ptr<KxAccount> account);
    [[nodiscard]] const std::shared_ptr<KxAccount>& account() const { return m_account; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& lblAccountName() const { return m_lblAccountName; }

    [[nodiscard]] std::string className() const override { return "AccountPickerRow"; }

private:
    std::shared_ptr<KxAccount> m_account;
    // Created in the constructor, so setAccount can use it without a null check.
    std::shared_ptr<ui::Label> m_lblAccountName;
};
