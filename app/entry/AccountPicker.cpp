/*
 * Loads the accounts into m_accounts, drops the excluded one and shows the rest on a picker wheel
 * whose row numbers are indexes into that vector. A turn of the wheel, selectAccount and
 * selectPrimaryAccount all end in sendAccountToDelegate. refreshData runs at construction and
 * again on each cloud refresh notification, so an index holds only until the next refresh.
 */
#include "AccountPicker.h"

#include "AccountPickerRow.h"

#include <data/DataAccess.h>
#include <data/KxAccount.h>
#include <data/NotificationNames.h>

#include <algorithm>

std::shared_ptr<AccountPicker> AccountPicker::init() { return std::make_shared<AccountPicker>(); }

AccountPicker::AccountPicker()
    : ui::View({ 0, 0, 320, 216 })
{
    m_picker = ui::PickerView::create();
    m_picker->setShowsSelectionIndicator(true);
    m_picker->setDataSource(this);
    m_picker->setDelegate(this);
    addSubview(m_picker);
    refreshData();
    // The token ends the observation with this object.
    m_cloudRefresh = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kCloudRefresh, nullptr,
        [this](const ns::Notification&) { refreshData(); });
}

// The picker was given this object as a plain pointer and can be kept alive by others through
// accountPicker(), so both links are cut here.
AccountPicker::~AccountPicker()
{
    m_picker->setDataSource(nullptr);
    m_picker->setDelegate(nullptr);
}

void AccountPicker::refreshData()
{
    auto data = DataAccess::init();
    // No result from the store counts as an empty list.
    m_accounts = data->getAccounts().value_or(std::vector<std::shared_ptr<KxAccount>> {});
    if (m_excludedAccount)
        std::erase(m_accounts, m_excludedAccount);
    m_picker->reloadAllComponents();
}

void AccountPicker::excludeAccount(const std::shared_ptr<KxAccount>& account)
{
    // The list is reloaded only if the account is on the wheel now. With A, B and C stored and B
    // excluded the wheel shows A, C; excluding C next reads the store again and gives A, B.
    bool listed = account && std::find(m_accounts.begin(), m_accounts.end(), account) != m_accounts.end();
    m_excludedAccount = account;
    if (listed)
        refreshData();
}

void AccountPicker::selectAccount(const std::shared_ptr<KxAccount>& account)
{
    auto found = std::find(m_accounts.begin(), m_accounts.end(), account);
    if (!account || found == m_accounts.end())
        return;
    m_picker->selectRow(static_cast<int>(found - m_accounts.begin()), 0, false);
    sendAccountToDelegate(account);
}

void AccountPicker::selectPrimaryAccount()
{
    if (m_accounts.empty())
        return;
    m_picker->selectRow(0, 0, false);
    sendAccountToDelegate(m_accounts.front());
}

std::shared_ptr<KxAccount> AccountPicker::currentSelectedAccount() const { return accountAtIndex(m_picker->selectedRowInComponent(0)); }

std::shared_ptr<KxAccount> AccountPicker::accountAtIndex(int index) const
{
    // This covers an empty wheel too: with no accounts each index is out of range and the result
    // is null.
    if (index < 0 || index >= numberOfAccounts())
        return nullptr;
    return m_accounts[static_cast<std::size_t>(index)];
}

void AccountPicker::sendAccountToDelegate(const std::shared_ptr<KxAccount>& account)
{
    if (account && m_delegate)
        m_delegate->accountPickerSelectedAccount(*this, account);
}

void AccountPicker::pickerViewDidSelectRowInComponent(ui::PickerView&, int, int) { sendAccountToDelegate(currentSelectedAccount()); }

std::shared_ptr<ui::View> AccountPicker::pickerViewViewForRowForComponentReusingView(ui::PickerView&, int row, int,
    std::shared_ptr<ui::View>)
{
    // A new row is built for each request; the view offered for reuse is not taken.
    auto view = AccountPickerRow::initWithFrame({ 0, 0, 260, 40 });
    view->setAccount(accountAtIndex(row));
    return view;
}
