#pragma once

#include <uikit/TableViewCell.h>

#include <memory>
#include <string>

// The row of the currency chooser: a value-1 cell on the rows' background artwork with the
// currency's name (bold 12 points, black) and a sample amount (bold 14 points, green). Main
// thread.
class CurrencyCell : public ui::TableViewCell {
public:
    [[nodiscard]] static std::shared_ptr<CurrencyCell> initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier);
    CurrencyCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    [[nodiscard]] std::string className() const override { return "CurrencyCell"; }
};
