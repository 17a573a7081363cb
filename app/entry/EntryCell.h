#pragma once

#include "EntryRowChrome.h"

#include <uikit/TableViewCell.h>

#include <memory>
#include <optional>
#include <string>

// The row of the transaction form and the account editor: a light background, a 50-point icon
// column with the field's icon and a one-point bottom line. Selected, the column turns green and
// the icon shows its "_on" variant. The form fills the content view itself. Main thread.
class EntryCell : public ui::TableViewCell {
public:
    static constexpr int kIconTag = EntryRowChrome::kIconTag;

    [[nodiscard]] static std::shared_ptr<EntryCell> initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier);
    EntryCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    // 0 category, 1 description, 2 amount, 3 tag, 4 date, 5 repeat, 6 end date, 7 default,
    // 8 account; any other type shows no icon.
    void setCellType(int type);
    [[nodiscard]] int cellType() const { return m_cellType; }
    void setCellTitle(const std::optional<std::string>& title) { m_cellTitle = title.value_or(""); }
    [[nodiscard]] const std::string& cellTitle() const { return m_cellTitle; }
    void setHasValue(bool hasValue) { m_hasValue = hasValue; }
    [[nodiscard]] bool hasValue() const { return m_hasValue; }

    // The icon's image name ("cellimage_date_on.png"), empty before the first type.
    [[nodiscard]] const std::string& iconName() const { return m_iconName; }
    [[nodiscard]] const std::shared_ptr<ui::View>& iconColumn() const { return m_chrome.iconColumn(); }

    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;
    [[nodiscard]] std::string className() const override { return "EntryCell"; }

    // The icon base name and title key of a field type; empty for an unknown type.
    [[nodiscard]] static std::pair<std::string, std::string> typeInfo(int type);

private:
    int m_cellType { -1 };
    std::string m_cellTitle;
    bool m_hasValue { false };
    std::string m_iconName;
    EntryRowChrome m_chrome;
};
