/*
 * Sets the fonts, colours and background images of a currency row once, at construction, so a
 * reused cell needs only new texts and a new accessory. The style comes from the caller and
 * decides which labels there are to dress.
 */
#include "CurrencyCell.h"

#include <entry/EntryArtwork.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

std::shared_ptr<CurrencyCell> CurrencyCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<CurrencyCell>(style, std::move(reuseIdentifier));
}

CurrencyCell::CurrencyCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    textLabel()->setFont(cg::Font::boldSystemFontOfSize(12));
    textLabel()->setTextColor(cg::Color::blackColor());
    textLabel()->setBackgroundColor(cg::Color::clearColor());
    // A cell style without a detail label gives null here, so the amount's look is applied only
    // where that label exists.
    if (detailTextLabel()) {
        detailTextLabel()->setFont(cg::Font::boldSystemFontOfSize(14));
        detailTextLabel()->setTextColor(cg::Color::colorWithRed(77.0 / 255, 144.0 / 255, 3.0 / 255));
        detailTextLabel()->setBackgroundColor(cg::Color::clearColor());
    }
    setBackgroundView(ui::ImageView::initWithImage(EntryArtwork::imageNamed("categorycellbackground")));
    setSelectedBackgroundView(ui::ImageView::initWithImage(EntryArtwork::imageNamed("selectedcategorycellbackground")));
}
