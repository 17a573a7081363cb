// ExportTools: the XML backup document.

#include "ExportTools.h"

#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <coredata/ObjectID.h>
#include <data/RecurringEvent.h>
#include <foundation/DateFormatter.h>
#include <foundation/StringUtils.h>

#include <algorithm>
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
    case 16: return { 0, 0 };
    case 256: return { 1, position == 1 ? 6 : position - 2 };
    default: return { 2, position - 1 };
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
    if (type == 1)
        return "Income";
    if (type == 2 && topLevel)
        return "Transfer";
    return "Expense";
}

class BackupWriter {
public:
    BackupWriter()
        : m_dates("yyyy-MM-dd'T00:00:00.000'")
    {
    }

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
            m_out += "\t\t<Amount>" + ns::format("%.2f", event->amount().value_or(0)) + "</Amount>\n";
            m_out += "\t\t<CategoryID>" + categoryNumber(event->category().get()) + "</CategoryID>\n";
            m_out += "\t\t<StartDate>" + dateText(event->startDate()) + "</StartDate>\n";
            m_out += "\t\t<EndDate>" + dateText(event->endDate()) + "</EndDate>\n";
            m_out += "\t\t<Frequency>" + std::to_string(event->frequency().value_or(1) - 1) + "</Frequency>\n";
            m_out += "\t\t<Period>" + std::to_string(schedule.period) + "</Period>\n";
            m_out += "\t\t<Position>" + std::to_string(schedule.position) + "</Position>\n";
            m_out += "\t\t<LastExecution>" + dateText(event->lastExecution()) + "</LastExecution>\n";
            m_out += "\t</Recurring>\n";
        }
    }

    void writeTransactions(const std::vector<std::shared_ptr<Expense>>& transactions, bool hasRecurringList)
    {
        m_out.reserve(m_out.size() + transactions.size() * 150);
        for (const auto& transaction : transactions) {
            if (!transaction)
                continue;
            m_out += "\t<Transaction>\n\t\t<Title>";
            m_out += ExportTools::filterStringXML(transaction->title().value_or(""));
            m_out += "</Title>\n\t\t<Amount>";
            m_out += ns::format("%.2f", transaction->amount().value_or(0));
            m_out += "</Amount>\n\t\t<CategoryID>";
            m_out += categoryNumber(transaction->category().get());
            m_out += "</CategoryID>\n\t\t<Date>";
            m_out += dateText(transaction->date());
            m_out += "</Date>\n\t\t<RecurringID>";
            if (hasRecurringList) {
                if (auto event = transaction->recurringEvent()) {
                    auto found = m_recurringIds.find(event->objectID());
                    if (found != m_recurringIds.end())
                        m_out += std::to_string(found->second);
                }
            }
            m_out += "</RecurringID>\n\t</Transaction>\n";
        }
    }

    // The id of the category's element; empty for a category that has none (a top-level
    // category such as the transfer category, or none at all), so that every number written
    // names an element of the document.
    std::string categoryNumber(const ExpenseCategory* category) const
    {
        auto found = category ? m_categoryNumbers.find(category->objectID()) : m_categoryNumbers.end();
        return found == m_categoryNumbers.end() ? std::string() : std::to_string(found->second);
    }

    std::string dateText(const std::optional<ns::Date>& date) const { return date ? m_dates.stringFromDate(*date) : std::string(); }

    ns::DateFormatter m_dates;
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
