#pragma once

#include <entry/KeyPadDelegate.h>
#include <uikit/TableView.h>
#include <uikit/TextFieldDelegate.h>
#include <uikit/ViewController.h>

#include <memory>
#include <optional>
#include <string>

class CustomInputViewButton;
class EntryCell;
class KeyPad;
class KxAccount;
namespace ui {
class BarButtonItem;
class Label;
class TextField;
} // namespace ui

// The form for a new account or for changing one: the name in a text field, the initial balance
// on the keypad (with its sign key). Save is enabled while the name is not empty; a new account
// goes last with 0 unless a balance was typed; an edited one keeps its order and primary flag. A
// save that fails is rolled back and reported, and the form stays open. Main thread.
//
// What the user entered lives in `title` and `initialBalance` until Save; the keypad is seeded
// once, when the amount row is first made, so no relayout overwrites a typed balance.
class AccountEditViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::TextFieldDelegate,
                                  public KeyPadDelegate {
public:
    static constexpr int kNameFieldTag = 12;
    static constexpr int kAmountButtonTag = 20;
    static constexpr int kAmountLabelTag = 21;
    static constexpr double kLeftInset = 50;

    [[nodiscard]] static std::shared_ptr<AccountEditViewController> create();
    AccountEditViewController() = default;
    ~AccountEditViewController() override;

    [[nodiscard]] const std::shared_ptr<KxAccount>& account() const { return m_account; }
    void setAccount(std::shared_ptr<KxAccount> account) { m_account = std::move(account); }
    [[nodiscard]] const std::optional<std::string>& enteredTitle() const { return m_title; }
    [[nodiscard]] std::optional<double> enteredInitialBalance() const { return m_initialBalance; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& saveButton() const { return m_btnSave; }
    [[nodiscard]] const std::shared_ptr<ui::TextField>& descriptionField() const { return m_descriptionField; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& amountButtonLabel() const { return m_amountButtonLabel; }
    [[nodiscard]] const std::shared_ptr<CustomInputViewButton>& amountButton() const { return m_amountButton; }
    [[nodiscard]] const std::shared_ptr<KeyPad>& keyPad() const { return m_keyPad; }
    [[nodiscard]] const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void configureCell(EntryCell& cell, const ui::IndexPath& indexPath);
    void selectAccountTitle();
    void showKeyPad();
    void editAccountTitle();
    void saveAccount();

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 2; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    bool textFieldShouldReturn(ui::TextField& textField) override;
    void textFieldDidBeginEditing(ui::TextField& textField) override;
    void keyPadAmountChanged(KeyPad& keyPad, const std::string& amountText, double value) override;
    void keyPadDoneKeypress() override;

private:
    void setEnteredTitle(std::optional<std::string> title);

    std::shared_ptr<KxAccount> m_account;
    std::optional<std::string> m_title;
    std::optional<double> m_initialBalance;
    std::shared_ptr<ui::BarButtonItem> m_btnSave;
    std::shared_ptr<KeyPad> m_keyPad;
    std::shared_ptr<ui::TextField> m_descriptionField;
    std::shared_ptr<CustomInputViewButton> m_amountButton;
    std::shared_ptr<ui::Label> m_amountButtonLabel;
    std::shared_ptr<ui::TableView> m_tableView;
};
