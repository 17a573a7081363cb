#pragma once

#include <uikit/TableView.h>
#include <uikit/TextFieldDelegate.h>
#include <uikit/ViewController.h>

#include <memory>
#include <optional>
#include <string>

namespace ui {
class TextField;
}

// The screen on which the user sets the lock's four-digit password (twice) and the e-mail
// address the reminder goes to. "Ställ" validates and stores "passwordSwitch", "password" and
// "passwordEmail", then pops the screen; leaving it while no password or no address is stored
// turns "passwordSwitch" off, so an abandoned first visit leaves the lock off. Pushed by the
// settings screen onto its navigation controller, one per visit. Main thread.
class ConfigurePasswordController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::TextFieldDelegate {
public:
    [[nodiscard]] static std::shared_ptr<ConfigurePasswordController> create();
    ConfigurePasswordController() = default;
    ~ConfigurePasswordController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 3; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::TextField& field, ui::TextRange range,
        const std::string& replacement) override;

    void saveButtonPressed();
    void saveData();

    // The message of the first failing check (a localisation key), nullopt for a valid entry.
    [[nodiscard]] static std::optional<std::string> validationMessage(const std::string& password, const std::string& confirmation,
        const std::string& email);

    [[nodiscard]] const std::shared_ptr<ui::TextField>& passwordField() const { return m_passwordField; }
    [[nodiscard]] const std::shared_ptr<ui::TextField>& confirmPasswordField() const { return m_confirmPasswordField; }
    [[nodiscard]] const std::shared_ptr<ui::TextField>& emailField() const { return m_emailField; }

private:
    void setupGUI();

    std::shared_ptr<ui::TableView> m_myTableView;
    std::shared_ptr<ui::TextField> m_passwordField;
    std::shared_ptr<ui::TextField> m_confirmPasswordField;
    std::shared_ptr<ui::TextField> m_emailField;
};
