#pragma once

#include "ConfigurationCellDelegate.h"

#include <uikit/TableViewCell.h>

#include <memory>
#include <string>

namespace ui {
class Switch;
}

// The row of the settings-style tables (settings, export, backup, backup chooser): a value-1
// cell on the rows' background artwork, bold 12-point black title, bold 14-point green detail,
// in one of three row types fixed at creation. A standard row leads somewhere (disclosure
// indicator), a value row shows a value, a switch row carries a switch whose right edge stands at
// x 310 and whose flips by the user go to the delegate. The owner sets title, detail, image and
// tag. The delegate is not owned. Main thread.
class ConfigurationCell : public ui::TableViewCell {
public:
    enum CellType { Standard = 0, Value = 1, Switch = 2 };
    static constexpr double kSwitchRightEdge = 310;
    static constexpr double kSwitchTop = 8;

    // Any row type other than 0 and 2 builds a value row.
    [[nodiscard]] static std::shared_ptr<ConfigurationCell> initWithReuseIdentifier(std::string reuseIdentifier, int cellType);
    ConfigurationCell(std::string reuseIdentifier, int cellType);

    [[nodiscard]] int currentCellType() const { return m_currentCellType; }
    // Null unless a switch row.
    [[nodiscard]] const std::shared_ptr<ui::Switch>& cellSwitch() const { return m_cellSwitch; }

    [[nodiscard]] std::shared_ptr<ConfigurationCellDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ConfigurationCellDelegate> delegate) { m_delegate = std::move(delegate); }

    // Set the switch of a switch row from code (the delegate hears nothing); no effect on the
    // other row types.
    void setSwitchState(bool state) { setSwitchState(state, false); }
    void setSwitchState(bool state, bool animated);
    // NO on every row type but a switch row.
    [[nodiscard]] bool isSwitchStateOn() const;

    // The switch's value-changed action: a flip by the user.
    void switchChanged(ui::Switch& sender);

    [[nodiscard]] std::string className() const override { return "ConfigurationCell"; }

private:
    int m_currentCellType;
    std::shared_ptr<ui::Switch> m_cellSwitch;
    std::weak_ptr<ConfigurationCellDelegate> m_delegate;
};
