#pragma once

#include <graphics/Geometry.h>

#include <memory>
#include <string>

namespace ui {
class TableViewCell;
class View;
} // namespace ui

// The look of the transaction form's rows (EntryCell and EntryCellNew): a light background, a
// 50-point icon column with the field's icon and a one-point bottom line. Selected, the column
// turns green and the background white; the icon shows its "_on" variant while the row is
// selected or has a value. Owned by its cell, whose background view it makes. Main thread.
class EntryRowChrome {
public:
    static constexpr int kIconTag = 101;

    explicit EntryRowChrome(ui::TableViewCell& cell);

    // Shows `cell`'s state. The icon view in the content view is made on first use, with `title`
    // as its hint. Returns the icon's image name ("cellimage_date_on.png"); for an empty
    // `iconBase` nothing, and the icon stays as it was.
    std::string show(ui::TableViewCell& cell, const std::string& iconBase, const std::string& title, bool hasValue);
    void layout(cg::Size size);

    [[nodiscard]] const std::shared_ptr<ui::View>& iconColumn() const { return m_iconColumn; }

private:
    std::shared_ptr<ui::View> m_background;
    std::shared_ptr<ui::View> m_iconColumn;
    std::shared_ptr<ui::View> m_bottomLine;
};
