/*
 * Shows one transaction per row in views that the constructor creates once and setExpense refills
 * for each result. setExpense reads the date, the category, the description and the amount in
 * turn, and decides from what is present which label carries which text and where it stands.
 * Because rows are reused, a text or frame that one transaction sets stays until a later call
 * replaces it, so each case has to overwrite or clear what it shows.
 */
#include "SearchResultCell.h"

#include "ListStyle.h"
#include "ListsArtwork.h"

#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

std::shared_ptr<SearchResultCell> SearchResultCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<SearchResultCell>(style, std::move(reuseIdentifier));
}

SearchResultCell::SearchResultCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    using namespace ui::Autoresizing;
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    m_dateIcon = ui::ImageView::initWithImage(ListsArtwork::imageNamed("dateicon.png"));
    m_dateIcon->setFrame({ 5, 5, 29, 29 });
    // Both labels are subviews of the date icon, so their frames count from its corner: 9 points
    // of month over 20 of day fill its height of 29.
    m_monthLabel = ListStyle::label({ 0, 0, 29, 9 }, cg::Font::boldSystemFontOfSize(7), cg::Color::whiteColor(), None);
    m_monthLabel->setTextAlignment(cg::TextAlignment::Center);
    m_monthLabel->setAdjustsFontSizeToFitWidth(true);
    // This text and the day below stand only until the first setExpense.
    m_monthLabel->setText("Feb");
    m_dayLabel = ListStyle::label({ 0, 9, 29, 20 }, cg::Font::boldSystemFontOfSize(18), cg::Color::blackColor(), None);
    m_dayLabel->setBackgroundColor(cg::Color::colorWithWhite(0.941));
    // The date icon's page stays light on the selection: its day stays black.
    m_dayLabel->setHighlightedTextColor(std::nullopt);
    m_dayLabel->setTextAlignment(cg::TextAlignment::Center);
    m_dayLabel->setAdjustsFontSizeToFitWidth(true);
    m_dayLabel->setText("28");
    m_dateIcon->addSubview(m_monthLabel);
    m_dateIcon->addSubview(m_dayLabel);
    m_expenseDescription = ListStyle::label({ 39, 4, 155, 18 }, cg::Font::systemFontOfSize(14), cg::Color::blackColor(), FlexibleWidth);
    m_expenseCategory = ListStyle::label({ 39, 21, 155, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(), FlexibleWidth);
    m_expenseAmount = ListStyle::label({ 204, 4, 90, 30 }, cg::Font::boldSystemFontOfSize(12), cg::Color::colorWithRed(0.89, 0.44, 0.43),
        FlexibleLeftMargin);
    m_expenseAmount->setTextAlignment(cg::TextAlignment::Right);
    m_iconRecurring = ui::ImageView::initWithImage(ListsArtwork::imageNamed("repeat.png"));
    m_iconRecurring->setFrame({ 299, 16, 9, 8 });
    m_iconRecurring->setAutoresizingMask(FlexibleLeftMargin);
    m_iconRecurring->setHidden(true);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>> { m_dateIcon, m_expenseDescription, m_expenseCategory,
             m_expenseAmount, m_iconRecurring })
        contentView()->addSubview(view);
}

// Accepts null: the texts become empty and the repeat mark is hidden.
void SearchResultCell::setExpense(std::shared_ptr<Expense> expense)
{
    // Passing the same transaction again skips only the assignment. The rest still runs, so values
    // edited since the last call appear.
    if (expense != m_expense)
        m_expense = std::move(expense);
    const auto& t = m_expense;

    auto date = t ? t->date() : std::nullopt;
    m_monthLabel->setText(date ? ns::uppercase(CommonTools::monthNameOfDate(*date)) : "");
    m_dayLabel->setText(date ? std::to_string(CommonTools::dayOfDate(*date)) : "");

    // The geometry always starts from the creation layout; the repeat mark's room goes to the
    // text when there is no mark.
    bool recurring = t && t->recurringEvent();
    // Without the mark the amount moves 16 points right and the texts grow by the same 16, so the
    // gap between them stays 5: 39 + 160 = 199 before 204, or 39 + 176 = 215 before 220.
    double width = recurring ? 160 : 176;
    double amountX = recurring ? 204 : 220;

    auto category = t ? t->category() : nullptr;
    std::string categoryText;
    if (category) {
        // A category without a parent leaves the text empty.
        if (auto parent = category->parentCategory())
            categoryText = parent->title().value_or("") + ": " + category->title().value_or("");
    }
    std::string description = t ? t->title().value_or("") : "";

    // Cleared first because a transaction with neither description nor category enters no branch
    // below and would keep the previous row's text.
    m_expenseDescription->setText("");
    if (!description.empty()) {
        m_expenseDescription->setText(description);
        m_expenseDescription->setTextColor(cg::Color::darkGrayColor());
        if (!category) {
            // A single text stands at 11, between the two lines used when there are both.
            m_expenseDescription->setFrame({ 39, 11, width, 18 });
        } else {
            m_expenseDescription->setFrame({ 39, 4, width, 18 });
            m_expenseCategory->setFrame({ 39, 21, width, 13 });
        }
    } else if (category) {
        // With no description, the category moves into the description's label.
        m_expenseDescription->setText(categoryText);
        m_expenseDescription->setTextColor(cg::Color::darkGrayColor());
        m_expenseDescription->setFrame({ 39, 11, width, 18 });
        m_expenseCategory->setFrame({ 39, 21, width, 13 });
    }

    // Without a category or a type the transaction counts as an expense, which gives the red
    // amount.
    const auto type = category ? category->categoryType().value_or(CategoryType::Expense) : CategoryType::Expense;
    if (!category)
        m_expenseCategory->setText("");
    else if (type == CategoryType::Transfer)
        m_expenseCategory->setText(ns::localized("Överföring"));
    else
        m_expenseCategory->setText(description.empty() ? "" : categoryText);

    // A missing amount leaves the label empty rather than showing a zero.
    m_expenseAmount->setText(t && t->amount() ? CommonTools::formatCurrency(*t->amount()) : "");
    m_expenseAmount->setTextColor(type == CategoryType::Transfer ? cg::Color::blueColor()
            : type == CategoryType::Income                       ? cg::Color::greenColor()
                                                                 : cg::Color::redColor());
    // The right edge is 294 with the mark, 5 points before it at 299, and 310 without.
    m_expenseAmount->setFrame({ amountX, 4, 90, 30 });
    m_iconRecurring->setHidden(!recurring);
}
