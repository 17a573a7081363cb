/*
 * Builds and fills the row for one transaction. The constructor makes the labels and icons once;
 * setExpense then works in two passes, first reading the transaction into local texts and a
 * colour, then measuring the amount and giving the width left over to the texts. Transfers take
 * their own branch, where TransferLineLayout shares one line between two account names. The amount
 * label's frame carries over from call to call, so its right edge must be kept.
 */
#include "ExpenseCell.h"

#include "ListStyle.h"
#include "ListsArtwork.h"
#include "TransferLineLayout.h"

#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

std::shared_ptr<ExpenseCell> ExpenseCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<ExpenseCell>(style, std::move(reuseIdentifier));
}

ExpenseCell::ExpenseCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    using namespace ui::Autoresizing;
    // The starting frames fit side by side: texts from 7 to 200, the amount from 205 to 305, the
    // repeat mark from 310 to 319. setExpense later moves the border between texts and amount.
    m_expenseDescription = ListStyle::label({ 7, 4, 193, 18 }, cg::Font::systemFontOfSize(14), cg::Color::darkGrayColor(), FlexibleWidth);
    m_expenseCategory = ListStyle::label({ 7, 21, 193, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(), FlexibleWidth);
    // Both account labels start on top of the category label and stay hidden until a transfer is
    // shown and places them.
    m_transactionToAccount = ListStyle::label({ 7, 21, 193, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(),
        FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin);
    m_transactionToAccount->setHidden(true);
    m_transactionFromAccount = ListStyle::label({ 7, 21, 193, 13 }, cg::Font::systemFontOfSize(12), ListStyle::categoryColor(),
        FlexibleWidth | FlexibleRightMargin);
    m_transactionFromAccount->setHidden(true);
    m_expenseAmount = ListStyle::label({ 205, 4, 100, 30 }, cg::Font::boldSystemFontOfSize(12), ListStyle::color(CommonTools::redColor()),
        FlexibleLeftMargin);
    m_expenseAmount->setTextAlignment(cg::TextAlignment::Right);
    m_iconRecurring = ui::ImageView::initWithImage(ListsArtwork::imageNamed("repeat.png"));
    m_iconRecurring->setFrame({ 310, 16, 9, 8 });
    m_iconRecurring->setAutoresizingMask(FlexibleLeftMargin);
    m_iconRecurring->setHidden(true);
    m_iconTransfer = ui::ImageView::initWithImage(ListsArtwork::imageNamed("transfer.png"));
    m_iconTransfer->setFrame({ 0, 0, 15, 15 });
    m_iconTransfer->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin);
    m_iconTransfer->setHidden(true);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>> { m_expenseDescription, m_expenseCategory,
             m_transactionToAccount, m_transactionFromAccount, m_expenseAmount, m_iconRecurring, m_iconTransfer })
        contentView()->addSubview(view);
    setBackgroundColor(cg::Color::clearColor());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
}

void ExpenseCell::setExpense(std::shared_ptr<Expense> expense)
{
    m_expense = std::move(expense);

    // Reading. A deleted or faulted transaction reads as missing values, step by step.
    enum class Kind { Expense, Income, Transfer } kind = Kind::Expense;
    std::string categoryText, description, amountText, fromText, toText;
    cg::Color amountColor = ListStyle::color(CommonTools::redColor());
    std::shared_ptr<ExpenseCategory> category = m_expense ? m_expense->category() : nullptr;
    // With no category or no type the kind stays Expense, which also means the red amount and the
    // layout without accounts.
    if (category) {
        if (auto type = category->categoryType())
            kind = *type == CategoryType::Income ? Kind::Income : *type == CategoryType::Transfer ? Kind::Transfer : Kind::Expense;
    }
    if (m_expense) {
        if (auto title = m_expense->title(); title && !title->empty())
            description = *title;
        if (auto amount = m_expense->amount()) {
            amountText = CommonTools::formatCurrency(*amount);
            if (kind == Kind::Transfer)
                amountColor = ListStyle::color(CommonTools::blueColor());
            else if (kind == Kind::Income)
                amountColor = ListStyle::color(CommonTools::greenColor());
        }
    }
    // A parent "Food" and a category "Lunch" give "Food: Lunch"; a category without a parent
    // leaves the text empty.
    if (category) {
        if (auto parent = category->parentCategory())
            categoryText = parent->title().value_or("") + ": " + category->title().value_or("");
    }
    if (kind == Kind::Transfer && m_expense) {
        if (auto from = m_expense->fromAccount())
            fromText = from->title().value_or("");
        if (auto to = m_expense->toAccount())
            toText = to->title().value_or("");
    }

    // Laying out.
    cg::Rect descriptionFrame { 7, 4, 193, 18 };
    cg::Rect categoryFrame { 7, 21, 193, 13 };
    cg::Rect amountFrame = m_expenseAmount->frame();
    // The right edge is the fixed point. An amount 60 points wide that ends at 305 gets a frame
    // starting at 245, which still ends at 305, so the next call measures from the same edge.
    double rightEdge = amountFrame.maxX();
    double amountWidth = cg::sizeWithFont(amountText, m_expenseAmount->font(), cg::Size { kAmountMaxWidth, amountFrame.size.height },
        cg::LineBreakMode::TailTruncation)
                             .width;
    m_expenseAmount->setFrame({ rightEdge - amountWidth, amountFrame.origin.y, amountWidth, amountFrame.size.height });
    // Takes off the left margin of 7 and a gap of 5 before the amount: if that starts at 245, the
    // texts are 233 wide and end at 240.
    double textWidth = m_expenseAmount->frame().origin.x - 5 - 7;
    descriptionFrame.size.width = textWidth;
    categoryFrame.size.width = textWidth;

    bool transfer = kind == Kind::Transfer;
    // Cleared first because each branch sets only the texts it shows; a reused row would otherwise
    // keep old ones.
    m_expenseDescription->setText("");
    m_expenseCategory->setText("");
    m_expenseAmount->setText(amountText);
    m_expenseAmount->setTextColor(amountColor);
    m_transactionFromAccount->setHidden(!transfer);
    m_transactionToAccount->setHidden(!transfer);
    m_iconTransfer->setHidden(!transfer);
    // Restored before the branches, since a row without a description moves this label down and a
    // reused row would keep it there.
    m_expenseDescription->setFrame(descriptionFrame);
    m_expenseCategory->setFrame(categoryFrame);

    if (!transfer) {
        m_expenseDescription->setHidden(false);
        if (!description.empty()) {
            m_expenseDescription->setText(description);
            m_expenseCategory->setText(categoryText);
            m_expenseCategory->setHidden(false);
        } else {
            // With no description the category text moves into the larger label, on a single line
            // at y 11 between the usual two.
            m_expenseDescription->setFrame({ 7, 11, textWidth, 18 });
            m_expenseDescription->setText(categoryText);
            m_expenseCategory->setHidden(true);
        }
    } else {
        m_expenseCategory->setHidden(true);
        bool hasDescription = !description.empty();
        // The transfer line borrows its frame and font from this label: the smaller category label
        // below a description, or the description label when the line stands alone. The chosen
        // label is itself hidden in both cases.
        const auto& reference = hasDescription ? m_expenseCategory : m_expenseDescription;
        m_expenseDescription->setHidden(!hasDescription);
        if (hasDescription)
            m_expenseDescription->setText(description);
        double lineY = hasDescription ? 22 : 11;
        cg::Font font = reference->font();
        cg::Size fromSize = cg::sizeWithFont(fromText, font);
        cg::Size toSize = cg::sizeWithFont(toText, font);
        double markWidth = m_iconTransfer->frame().size.width;
        // With a width of 233 and the mark 15 wide, 225 less 23 leaves 202 points for the two
        // names.
        double room = (reference->frame().size.width - 8) - (markWidth + 8);
        auto widths = TransferLineLayout::fit(fromSize.width + kAccountPadding, toSize.width + kAccountPadding, room, kTransferThreshold);
        TransferLineLayout::place({ *reference, lineY, hasDescription ? lineY : lineY + 2, 4 }, *m_transactionFromAccount, *m_iconTransfer,
            *m_transactionToAccount, fromText, toText, widths, fromSize.height, toSize.height);
    }
    // Set after both branches, so transfers can carry the repeat mark too; without a transaction
    // it is hidden.
    m_iconRecurring->setHidden(!(m_expense && m_expense->recurringEvent()));
}

void ExpenseCell::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // The card is painted before the base class draws, so that it lies underneath, and over the
    // full bounds even when only a part is redrawn.
    ListStyle::drawCard(context, bounds());
    ui::TableViewCell::drawRect(context, rect);
}
