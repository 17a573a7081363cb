/*
 * Declares a picker wheel of accounts and the interface through which it reports a choice. The
 * wheel is its own data source and delegate by private inheritance, so the picker's questions
 * about rows are answered from m_accounts. That vector and the picker therefore have to be
 * reloaded together, as refreshData does.
 */
#pragma once

#include <foundation/NotificationCenter.h>
#include <uikit/PickerView.h>
#include <uikit/View.h>

#include <memory>
#include <vector>

class AccountPicker;
class KxAccount;

// The callback has an empty default body, so overriding it is optional. It also comes for choices
// made in code through selectAccount and selectPrimaryAccount, not only for turns of the wheel.
class AccountPickerDelegate {
public:
    virtual ~AccountPickerDelegate() = default;
    virtual void accountPickerSelectedAccount(AccountPicker& /*picker*/, const std::shared_ptr<KxAccount>& /*account*/) { }
};

// One wheel of the user's accounts in display order, one of which may be left out (the to-account
// wheel never offers the from-account). Main thread; accounts of the main context; the delegate
// is not owned.
class AccountPicker : public ui::View, private ui::PickerViewDataSource, private ui::PickerViewDelegate {
public:
    [[nodiscard]] static std::shared_ptr<AccountPicker> init();
    AccountPicker();
    ~AccountPicker() override;

    void refreshData();
    void excludeAccount(const std::shared_ptr<KxAccount>& account);
    void selectAccount(const std::shared_ptr<KxAccount>& account);
    void selectPrimaryAccount();
    [[nodiscard]] std::shared_ptr<KxAccount> currentSelectedAccount() const;
    [[nodiscard]] std::shared_ptr<KxAccount> accountAtIndex(int index) const;
    [[nodiscard]] int numberOfAccounts() const { return static_cast<int>(m_accounts.size()); }
    // Does nothing for a null account or without a delegate.
    void sendAccountToDelegate(const std::shared_ptr<KxAccount>& account);

    // The delegate has to outlive the picker or be set back to null before it goes.
    void setDelegate(AccountPickerDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] AccountPickerDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] const std::shared_ptr<ui::PickerView>& accountPicker() const { return m_picker; }
    [[nodiscard]] const std::vector<std::shared_ptr<KxAccount>>& accounts() const { return m_accounts; }

    void pickerViewDidSelectRowInComponent(ui::PickerView& pickerView, int row, int component) override;

    [[nodiscard]] std::string className() const override { return "AccountPicker"; }

private:
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override { return numberOfAccounts(); }
    std::optional<double> pickerViewRowHeightForComponent(ui::PickerView&, int) override { return 40; }
    std::shared_ptr<ui::View> pickerViewViewForRowForComponentReusingView(ui::PickerView& pickerView, int row, int component,
        std::shared_ptr<ui::View> reusing) override;

    std::shared_ptr<ui::PickerView> m_picker;
    std::vector<std::shared_ptr<KxAccount>> m_accounts;
    // Kept so that each later refresh leaves the same account out again.
    std::shared_ptr<KxAccount> m_excludedAccount;
    AccountPickerDelegate* m_delegate { nullptr };
    // As the last member it is destroyed first, so the observation ends before the picker and the
    // list that refreshData uses are gone.
    ns::NotificationCenter::Token m_cloudRefresh;
};
