// ExportTools: the XML backup document.

#include "ExportTools.h"

#include <coredata/ObjectID.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/RecurringEvent.h>
#include <foundation/DateFormatter.h>
#include <foundation/StringUtils.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace {

struct Schedule {
    int period;
    int position;
};

// Period 0 day, 1 week (Monday 0 ... Sunday 6), 2 month and year (day of the month from 0).
Schedule scheduleOf(const RecurringEvent& event)
{
    int position = event.position().value_or(1);
    switch (event.periodType().value_or(0)) {
    case 16:
        return { 0, 0 };
    case 256:
        return { 1, position == 1 ? 6 : position - 2 };
    default:
        return { 2, position - 1 };
    }
}

// Sub-categories in the order the document numbers them: display order, then title, so that
// equal orders still give every element and every reference the same number.
std::vector<std::shared_ptr<ExpenseCategory>> sortedSubCategories(const ExpenseCategory& parent)
{
    auto subs = parent.subCategories();
    std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) {
        int orderA = a->displayOrder().value_or(0);
        int orderB = b->displayOrder().value_or(0);
        if (orderA != orderB)
            return orderA < orderB;
        return a->title().value_or("") < b->title().value_or("");
    });
    return subs;
}

std::string typeText(const ExpenseCategory& category, bool topLevel)
{
    auto type = category.categoryType();
    if (type == CategoryType::Income)
        return "Income";
    if (type == CategoryType::Transfer && topLevel)
        return "Transfer";
    return "Expense";
}

class BackupWriter {
public:
    BackupWriter()
        : m_dates("yyyy-MM-dd'T00:00:00.000'")
    { }

    std::string write(const std::vector<std::shared_ptr<Expense>>* transactions,
        const std::vector<std::shared_ptr<ExpenseCategory>>* categories, const std::vector<std::shared_ptr<RecurringEvent>>* recurring)
    {
        m_out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Tallivo>\n<Backup version=\"1\">\n<Categories>";
        if (categories)
            writeCategories(*categories);
        m_out += "</Categories>\n<Recurrings>\n";
        if (recurring)
            writeRecurring(*recurring);
        m_out += "</Recurrings>\n<Transactions>\n";
        if (transactions)
            writeTransactions(*transactions, recurring != nullptr);
        m_out += "</Transactions>\n</Backup>\n</Tallivo>\n";
        return std::move(m_out);
    }

private:
    void writeCategories(const std::vector<std::shared_ptr<ExpenseCategory>>& categories)
    {
        int n = 0;
        for (const auto& category : categories) {
            if (!category)
                continue;
            int id = ++n * 100;
            m_out += "<Category type=\"" + typeText(*category, true) + "\" id=\"" + std::to_string(id) + "\">\n";
            m_out += "<Title>" + ExportTools::filterStringXML(category->title().value_or("")) + "</Title>\n";
            int subId = id;
            for (const auto& sub : sortedSubCategories(*category)) {
                m_categoryNumbers[sub->objectID()] = ++subId;
                m_out += "\t<Category type=\"" + typeText(*sub, false) + "\" id=\"" + std::to_string(subId) + "\" parentID=\""
                    + std::to_string(id) + "\">\n";
                m_out += "\t<Title>" + ExportTools::filterStringXML(sub->title().value_or("")) + "</Title>\n\t</Category>\n";
            }
            m_out += "</Category>\n";
        }
    }

    void writeRecurring(const std::vector<std::shared_ptr<RecurringEvent>>& recurring)
    {
        int id = 0;
        for (const auto& event : recurring) {
            ++id;
            if (!event)
                continue;
            m_recurringIds[event->objectID()] = id;
            auto schedule = scheduleOf(*event);
            m_out += "\t<Recurring id=\"" + std::to_string(id) + "\">\n";
            m_out += "\t\t<Title>" + ExportTools::filterStringXML(event->title().value_or("")) + "</Title>\n";
            m_out += "\t\t<Amount>";
            appendAmount(event->amount().value_or(0));
            m_out += "</Amount>\n\t\t<CategoryID>";
            appendCategoryNumber(event->category().get());
            m_out += "</CategoryID>\n\t\t<StartDate>";
            appendDate(event->startDate());
            m_out += "</StartDate>\n\t\t<EndDate>";
            appendDate(event->endDate());
            m_out += "</EndDate>\n";
            m_out += "\t\t<Frequency>" + std::to_string(event->frequency().value_or(1) - 1) + "</Frequency>\n";
            m_out += "\t\t<Period>" + std::to_string(schedule.period) + "</Period>\n";
            m_out += "\t\t<Position>" + std::to_string(schedule.position) + "</Position>\n";
            m_out += "\t\t<LastExecution>";
            appendDate(event->lastExecution());
            m_out += "</LastExecution>\n\t</Recurring>\n";
        }
    }

    void writeTransactions(const std::vector<std::shared_ptr<Expense>>& transactions, bool hasRecurringList)
    {
        m_out.reserve(m_out.size() + transactions.size() * 190);
        for (const auto& transaction : transactions) {
            if (!transaction)
                continue;
            m_out += "\t<Transaction>\n\t\t<Title>";
            if (auto title = transaction->title())
                ExportTools::appendXML(m_out, *title);
            m_out += "</Title>\n\t\t<Amount>";
            appendAmount(transaction->amount().value_or(0));
            m_out += "</Amount>\n\t\t<CategoryID>";
            appendCategoryNumber(transaction->category().get());
            m_out += "</CategoryID>\n\t\t<Date>";
            appendDate(transaction->date());
            m_out += "</Date>\n\t\t<RecurringID>";
            if (hasRecurringList) {
                if (auto event = transaction->recurringEvent()) {
                    auto found = m_recurringIds.find(event->objectID());
                    if (found != m_recurringIds.end())
                        appendNumber(found->second);
                }
            }
            m_out += "</RecurringID>\n\t</Transaction>\n";
        }
    }

    void appendNumber(int value)
    {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out.append(digits, end);
    }

    // "%.2f" as the C locale writes it (to_chars knows no locale and rounds as printf does).
    void appendAmount(double value)
    {
        char digits[400];
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
        if (error == std::errc())
            m_out.append(digits, end);
        else
            m_out += ns::format("%.2f", value);
    }

    // The id of the category's element; empty for a category that has none (a top-level
    // category such as the transfer category, or none at all), so that every number written
    // names an element of the document.
    void appendCategoryNumber(const ExpenseCategory* category)
    {
        auto found = category ? m_categoryNumbers.find(category->objectID()) : m_categoryNumbers.end();
        if (found != m_categoryNumbers.end())
            appendNumber(found->second);
    }

    // Formats a date again only when it differs from the one before: the transactions come
    // sorted by date, a day's rows one after the other.
    void appendDate(const std::optional<ns::Date>& date)
    {
        if (!date)
            return;
        if (m_formattedDate != date->timeIntervalSinceReferenceDate()) {
            m_formattedDay = m_dates.stringFromDate(*date);
            m_formattedDate = date->timeIntervalSinceReferenceDate();
        }
        m_out += m_formattedDay;
    }

    ns::DateFormatter m_dates;
    std::optional<double> m_formattedDate;
    std::string m_formattedDay;
    std::string m_out;
    // By object ID: a context hands out a new object for a row once nothing holds the old one,
    // so the objects met in the tree and in the transactions need not be the same.
    std::unordered_map<cd::ObjectID, int, cd::ObjectIDHash> m_categoryNumbers;
    std::unordered_map<cd::ObjectID, int, cd::ObjectIDHash> m_recurringIds;
};

} // namespace

std::string ExportTools::createKxXML(const std::vector<std::shared_ptr<Expense>>* transactions,
    const std::vector<std::shared_ptr<ExpenseCategory>>* categories, const std::vector<std::shared_ptr<RecurringEvent>>* recurring)
{
    return BackupWriter().write(transactions, categories, recurring);
}
