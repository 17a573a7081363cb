#pragma once

#include <uikit/TableView.h>

#include <memory>

// The table that fills a screen of the application: the size of the screen's view and resizing
// with it, clear over the screen's background and without separators (the rows draw their own
// rules). The screen is its data source and delegate and adds it to its view once it has set
// what it does differently. The table holds the screen through plain pointers, so the screen
// detaches it when it goes: a table kept alive a little longer (by an animation or a parent
// view) must not call into a destroyed screen. Main thread.
class ScreenTable {
public:
    ScreenTable() = delete;

    [[nodiscard]] static std::shared_ptr<ui::TableView> create(const ui::View& screenView, ui::TableViewStyle style,
        ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate);

    // Clears the table's data source and delegate; nothing for no table.
    static void detach(ui::TableView* table);
};
