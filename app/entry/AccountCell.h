#pragma once

#include <uikit/TableViewCell.h>

#include <memory>

class KxAccount;

// The table row of one account (the account selector, the account list): the title and an
// account icon that tells the first account (display order 0) apart and shows whether the row
// is checked. Main thread.
class AccountCell : public ui::TableViewCell {
public:
    [[nodiscard]] static std::shared_ptr<AccountCell> initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier);
    AccountCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    // Shows the account with its unchecked icon; nil empties the row.
    void setAccount(std::shared_ptr<KxAccount> account);
    [[nodiscard]] const std::shared_ptr<KxAccount>& account() const { return m_account; }
    void setIsChecked(bool checked);
    // The icon grows from 0.9 and fades in from half opacity (always animated).
    void setIsChecked(bool checked, bool animated);
    [[nodiscard]] bool isChecked() const { return m_isChecked; }
    // The icon's image name, empty without one.
    [[nodiscard]] const std::string& iconName() const { return m_iconName; }

    [[nodiscard]] std::string className() const override { return "AccountCell"; }

private:
    void setIcon(std::string name);

    std::shared_ptr<KxAccount> m_account;
    bool m_isChecked { false };
    std::string m_iconName;
};
