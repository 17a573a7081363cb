#include "RecurringTransactionCell.h"

#include "ListStyle.h"
#include "ListsArtwork.h"
#include "TransferLineLayout.h"

#include <data/CommonTools.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <algorithm>

namespace {

// On the clear background of ListStyle's labels: the card drawn under them is white already, and
// a white box of their own would stand out on the selection the keys' mark shows.
std::shared_ptr<ui::Label> rowLabel(const cg::Rect& frame, const cg::Font& font, const cg::Color& textColor, ui::AutoresizingMask mask)
{
    auto made = ListStyle::label(frame, font, textColor, mask);
    made->setLineBreakMode(cg::LineBreakMode::TailTruncation);
    return made;
}

} // namespace

std::shared_ptr<RecurringTransactionCell> RecurringTransactionCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<RecurringTransactionCell>(style, std::move(reuseIdentifier));
}

RecurringTransactionCell::RecurringTransactionCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    using namespace ui::Autoresizing;
    m_transactionDescription = rowLabel({ 7, 4, 180, 18 }, cg::Font::systemFontOfSize(14), cg::Color::darkGrayColor(), FlexibleWidth);
    m_transactionCategory = rowLabel({ 7, 21, 180, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(), FlexibleWidth);
    m_transactionFromAccount
        = rowLabel({ 7, 22, 90, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(), FlexibleWidth | FlexibleRightMargin);
    m_transactionToAccount = rowLabel({ 7, 22, 90, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(),
        FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin);
    m_transactionAmount = rowLabel({ 190, 4, 115, 18 }, cg::Font::boldSystemFontOfSize(12), ListStyle::color(CommonTools::redColor()),
        FlexibleLeftMargin | FlexibleWidth);
    m_transactionAmount->setTextAlignment(cg::TextAlignment::Right);
    m_transactionRepeat = rowLabel({ 190, 21, 115, 13 }, cg::Font::boldSystemFontOfSize(12), cg::Color::lightGrayColor(),
        FlexibleLeftMargin | FlexibleWidth);
    m_transactionRepeat->setTextAlignment(cg::TextAlignment::Right);
    m_iconInactive = ui::ImageView::initWithImage(ListsArtwork::imageNamed("inactive.png"));
    m_iconInactive->setFrame({ 310, 16, 9, 8 });
    m_iconInactive->setAutoresizingMask(FlexibleLeftMargin);
    m_iconInactive->setHidden(true);
    m_iconTransfer = ui::ImageView::initWithImage(ListsArtwork::imageNamed("transfer.png"));
    m_iconTransfer->setFrame({ 0, 0, 15, 15 });
    m_iconTransfer->setContentMode(ui::ContentMode::Left);
    m_iconTransfer->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin);
    m_iconTransfer->setHidden(true);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>> { m_transactionDescription, m_transactionCategory,
             m_transactionFromAccount, m_transactionToAccount, m_transactionAmount, m_transactionRepeat, m_iconInactive, m_iconTransfer })
        contentView()->addSubview(view);
    setBackgroundColor(cg::Color::clearColor());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
}

void RecurringTransactionCell::setRecurringEvent(std::shared_ptr<RecurringEvent> event)
{
    m_recurringEvent = std::move(event);
    const auto& rule = m_recurringEvent;

    // Reading.
    m_transactionDescription->setText("");
    m_transactionCategory->setText("");
    m_transactionAmount->setText("");
    m_transactionRepeat->setText("");
    std::string description, categoryText, repeatText, amountText, fromText, toText;
    bool transfer = false;
    bool switchedOn = true;
    cg::Color amountColor = ListStyle::color(CommonTools::redColor());
    if (rule) {
        if (auto title = rule->title(); title && !title->empty())
            description = *title;
        if (auto category = rule->category()) {
            if (auto parent = category->parentCategory())
                categoryText = parent->title().value_or("") + ": " + category->title().value_or("");
            const auto type = category->categoryType().value_or(CategoryType::Expense);
            transfer = type == CategoryType::Transfer;
            if (type == CategoryType::Expense)
                amountColor = ListStyle::color(CommonTools::redColor());
            else if (type == CategoryType::Income)
                amountColor = ListStyle::color(CommonTools::greenColor());
            else if (type == CategoryType::Transfer)
                amountColor = ListStyle::color(CommonTools::blueColor());
        }
        auto frequency = rule->frequency();
        auto period = rule->periodType();
        auto position = rule->position();
        if (frequency && period && position)
            repeatText = CommonTools::recurrencePattern(*frequency, *period, *position);
        if (auto amount = rule->amount())
            amountText = CommonTools::formatCurrency(*amount);
        switchedOn = rule->activated();
        if (rule->fromAccount() && rule->toAccount()) {
            fromText = rule->fromAccount()->title().value_or("");
            toText = rule->toAccount()->title().value_or("");
        }
    }

    // Laying out.
    m_transactionRepeat->setText(repeatText);
    m_transactionFromAccount->setHidden(!transfer);
    m_transactionToAccount->setHidden(!transfer);
    m_iconTransfer->setHidden(!transfer);
    m_transactionAmount->setText(amountText);
    m_transactionAmount->setTextColor(amountColor);
    m_iconInactive->setHidden(switchedOn);
    m_transactionDescription->setHidden(false);

    cg::Rect repeat = m_transactionRepeat->frame();
    double repeatWidth = cg::sizeWithFont(repeatText, m_transactionRepeat->font(), cg::Size { kRepeatMaxWidth, repeat.size.height },
        cg::LineBreakMode::TailTruncation)
                             .width;
    // The right edge is 305 in the 320-point row the layout is made for; in a grouped table's
    // narrower content view it keeps the same 15-point margin, as the autoresizing of the
    // labels does.
    double rightEdge = kRepeatRightEdge - (320 - contentView()->bounds().size.width);
    m_transactionRepeat->setFrame({ rightEdge - repeatWidth, repeat.origin.y, repeatWidth, repeat.size.height });
    // The texts on the left end before the amount (on the top line) and the repetition text (on
    // the lower one), so nothing needs to cover them: the description, on the top line or alone
    // across both, ends before both.
    double width = rightEdge - 10 - repeatWidth;
    cg::Rect amount = m_transactionAmount->frame();
    double amountWidth = cg::sizeWithFont(amountText, m_transactionAmount->font(), cg::Size { amount.size.width, amount.size.height },
        cg::LineBreakMode::TailTruncation)
                             .width;
    double descriptionWidth = std::min(width, rightEdge - 10 - amountWidth);
    cg::Rect descriptionFrame { 7, 4, descriptionWidth, 18 };
    cg::Rect categoryFrame { 7, 22, width, 13 };

    bool hasDescription = !description.empty();
    if (!hasDescription) {
        m_transactionDescription->setFrame({ 7, 12, descriptionWidth, 18 });
        m_transactionDescription->setText(categoryText);
        m_transactionCategory->setHidden(true);
    } else {
        m_transactionDescription->setFrame(descriptionFrame);
        m_transactionDescription->setText(description);
        m_transactionCategory->setFrame(categoryFrame);
        m_transactionCategory->setText(categoryText);
        m_transactionCategory->setHidden(false);
    }
    if (!transfer)
        return;

    m_transactionCategory->setHidden(true);
    const auto& reference = hasDescription ? m_transactionCategory : m_transactionDescription;
    if (!hasDescription)
        m_transactionDescription->setHidden(true);
    double lineY = hasDescription ? 22 : 12;
    cg::Font font = reference->font();
    cg::Size limit { reference->frame().size.width, reference->frame().size.height };
    cg::Size fromSize = cg::sizeWithFont(fromText, font, limit, cg::LineBreakMode::TailTruncation);
    cg::Size toSize = cg::sizeWithFont(toText, font, limit, cg::LineBreakMode::TailTruncation);
    double room = reference->frame().size.width - (m_iconTransfer->frame().size.width + 6);
    auto widths = TransferLineLayout::fit(fromSize.width, toSize.width, room, kTransferThreshold);
    TransferLineLayout::place({ *reference, lineY, hasDescription ? lineY : lineY + 2, 3 }, *m_transactionFromAccount, *m_iconTransfer,
        *m_transactionToAccount, fromText, toText, widths, fromSize.height, toSize.height);
}

void RecurringTransactionCell::drawRect(cg::Context& context, const cg::Rect& rect)
{
    ListStyle::drawCard(context, bounds());
    ui::TableViewCell::drawRect(context, rect);
}
