/*
 * Fills one list row from a recurring rule in fixed steps: the rule is read into a plain Row of
 * texts, flags and a colour, then the views are set from that Row and the content view's width.
 * The views are created once in the constructor and reused for one rule after another, so the
 * steps have to reset what an earlier rule changed. Their order matters: the transfer line is
 * fitted into a frame the text layout has just computed, and it hides labels the earlier steps
 * made visible.
 */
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
    // A text wider than its frame is cut at the end; the measuring further down uses the same
    // mode.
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
    // The frames are for a 320-point row. The masks adapt them to other widths until the layout
    // steps set the frames of the texts on the left and of the repetition text anew.
    m_transactionDescription = rowLabel({ 7, 4, 180, 18 }, cg::Font::systemFontOfSize(14), cg::Color::darkGrayColor(), FlexibleWidth);
    m_transactionCategory = rowLabel({ 7, 21, 180, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(), FlexibleWidth);
    m_transactionFromAccount
        = rowLabel({ 7, 22, 90, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(), FlexibleWidth | FlexibleRightMargin);
    m_transactionToAccount = rowLabel({ 7, 22, 90, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(),
        FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin);
    // 190 + 115 = 305, the edge layOutTexts counts from; right alignment keeps a shorter amount
    // against it.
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
    // Only the size lasts: TransferLineLayout::place sets the origin, and the width of 15 is taken
    // off the room for the names.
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

// What the row shows of its rule, read before anything is laid out.
struct RecurringTransactionCell::Row {
    std::string description;
    // The parent's title, a colon and the category's title; stays empty when the category has no
    // parent.
    std::string categoryText;
    std::string repeatText;
    std::string amountText;
    std::string fromText;
    std::string toText;
    // Follows the category's type, not the presence of two accounts.
    bool transfer { false };
    // On by default, so a row without a rule shows no inactive mark.
    bool switchedOn { true };
    cg::Color amountColor { ListStyle::color(CommonTools::redColor()) };
};

// Accepts null, which blanks the row. The marks come first because they show the description
// again, which the transfer line may have to hide; the texts come before the transfer line because
// it takes its width from their frames.
void RecurringTransactionCell::setRecurringEvent(std::shared_ptr<RecurringEvent> event)
{
    // The parameter is empty after the move, so the steps below read the member.
    m_recurringEvent = std::move(event);
    const Row row = readRule(m_recurringEvent.get());
    showAmountAndMarks(row);
    const bool hasDescription = layOutTexts(row);
    if (row.transfer)
        layOutTransferLine(row, hasDescription);
}

// Copies out what the row needs and touches no view. Whatever the rule lacks keeps its default in
// Row: an empty text, the red amount, no transfer.
RecurringTransactionCell::Row RecurringTransactionCell::readRule(const RecurringEvent* rule)
{
    Row row;
    if (!rule)
        return row;
    if (auto title = rule->title(); title && !title->empty())
        row.description = *title;
    if (auto category = rule->category()) {
        if (auto parent = category->parentCategory())
            row.categoryText = parent->title().value_or("") + ": " + category->title().value_or("");
        // A category without a type counts as an expense.
        const auto type = category->categoryType().value_or(CategoryType::Expense);
        row.transfer = type == CategoryType::Transfer;
        if (type == CategoryType::Expense)
            row.amountColor = ListStyle::color(CommonTools::redColor());
        else if (type == CategoryType::Income)
            row.amountColor = ListStyle::color(CommonTools::greenColor());
        else if (type == CategoryType::Transfer)
            row.amountColor = ListStyle::color(CommonTools::blueColor());
    }
    auto frequency = rule->frequency();
    auto period = rule->periodType();
    auto position = rule->position();
    // The pattern needs all three parts; with one missing the repetition text stays empty and
    // takes no width in layOutTexts.
    if (frequency && period && position)
        row.repeatText = CommonTools::recurrencePattern(*frequency, *period, *position);
    if (auto amount = rule->amount())
        row.amountText = CommonTools::formatCurrency(*amount);
    row.switchedOn = rule->activated();
    // The names are filled only as a pair: with one account missing, both stay empty. They are
    // shown only when the category makes the row a transfer.
    if (rule->fromAccount() && rule->toAccount()) {
        row.fromText = rule->fromAccount()->title().value_or("");
        row.toText = rule->toAccount()->title().value_or("");
    }
    return row;
}

void RecurringTransactionCell::showAmountAndMarks(const Row& row)
{
    m_transactionRepeat->setText(row.repeatText);
    m_transactionFromAccount->setHidden(!row.transfer);
    m_transactionToAccount->setHidden(!row.transfer);
    m_iconTransfer->setHidden(!row.transfer);
    m_transactionAmount->setText(row.amountText);
    m_transactionAmount->setTextColor(row.amountColor);
    m_iconInactive->setHidden(row.switchedOn);
    // An earlier transfer without a description may have hidden this label in layOutTransferLine.
    m_transactionDescription->setHidden(false);
}

bool RecurringTransactionCell::layOutTexts(const Row& row)
{
    // Only y and height are taken from the old frame. The width is measured afresh, so a reused
    // row does not inherit the width of its previous text.
    cg::Rect repeat = m_transactionRepeat->frame();
    // The measured width stops at kRepeatMaxWidth, which leaves the category line at least 305 -
    // 10 - 170 = 125 points in a 320-point row.
    double repeatWidth = cg::sizeWithFont(row.repeatText, m_transactionRepeat->font(), cg::Size { kRepeatMaxWidth, repeat.size.height },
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
    double amountWidth = cg::sizeWithFont(row.amountText, m_transactionAmount->font(), cg::Size { amount.size.width, amount.size.height },
        cg::LineBreakMode::TailTruncation)
                             .width;
    // Example: a content view 300 wide puts the right edge at 285. With a repetition text of 80
    // and an amount of 60, the lower line gets 285 - 10 - 80 = 195, the top line could have 215,
    // and the description takes the smaller, 195.
    double descriptionWidth = std::min(width, rightEdge - 10 - amountWidth);

    if (row.description.empty()) {
        // The category alone, across both lines.
        m_transactionDescription->setFrame({ 7, 12, descriptionWidth, 18 });
        m_transactionDescription->setText(row.categoryText);
        m_transactionCategory->setText("");
        m_transactionCategory->setHidden(true);
        return false;
    }
    m_transactionDescription->setFrame({ 7, 4, descriptionWidth, 18 });
    m_transactionDescription->setText(row.description);
    m_transactionCategory->setFrame({ 7, 22, width, 13 });
    m_transactionCategory->setText(row.categoryText);
    m_transactionCategory->setHidden(false);
    return true;
}

void RecurringTransactionCell::layOutTransferLine(const Row& row, bool hasDescription)
{
    // The accounts take the category's line, or the description's when there is none.
    m_transactionCategory->setHidden(true);
    // The reference gives the line its x, font, colour and width. It may be hidden itself, since
    // only its properties are read.
    const auto& reference = hasDescription ? m_transactionCategory : m_transactionDescription;
    if (!hasDescription)
        m_transactionDescription->setHidden(true);
    double lineY = hasDescription ? 22 : 12;
    cg::Font font = reference->font();
    cg::Size limit { reference->frame().size.width, reference->frame().size.height };
    cg::Size fromSize = cg::sizeWithFont(row.fromText, font, limit, cg::LineBreakMode::TailTruncation);
    cg::Size toSize = cg::sizeWithFont(row.toText, font, limit, cg::LineBreakMode::TailTruncation);
    // The mark's 15 points and a gap of 3 on each side come off first: a reference 195 wide leaves
    // 174. Names of 100 and 120 exceed that by 46, and as neither share is above 0.65 they shrink
    // to about 79 and 95.
    double room = reference->frame().size.width - (m_iconTransfer->frame().size.width + 6);
    auto widths = TransferLineLayout::fit(fromSize.width, toSize.width, room, kTransferThreshold);
    // Without a description the mark stands 2 points lower than the names, at 14 instead of 12.
    TransferLineLayout::place({ *reference, lineY, hasDescription ? lineY : lineY + 2, 3 }, *m_transactionFromAccount, *m_iconTransfer,
        *m_transactionToAccount, row.fromText, row.toText, widths, fromSize.height, toSize.height);
}

void RecurringTransactionCell::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // The card goes first, so that what the base class draws lies on top of it.
    ListStyle::drawCard(context, bounds());
    ui::TableViewCell::drawRect(context, rect);
}
