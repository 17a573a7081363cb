/*
 * Sets up a table to the common look of the screens and later cuts its plain pointers back to the
 * screen.
 */
#include "ScreenTable.h"

#include <graphics/Color.h>

std::shared_ptr<ui::TableView> ScreenTable::create(const ui::View& screenView, ui::TableViewStyle style,
    ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate)
{
    // The bounds, not the frame: the table becomes a subview and is placed in the view's own
    // coordinates.
    auto table = ui::TableView::create(screenView.bounds(), style);
    table->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    table->setDataSource(dataSource);
    table->setDelegate(delegate);
    table->setBackgroundColor(cg::Color::clearColor());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    return table;
}

void ScreenTable::detach(ui::TableView* table)
{
    if (!table)
        return;
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
}
