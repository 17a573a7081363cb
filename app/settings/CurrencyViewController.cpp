/*
 * Fills a table with currencies, narrows it by the typed text and stores the one tapped. The table
 * callbacks take their rows from listOnScreen, which picks the full list or the search results by
 * two flags, so a flag change that switches the list must be followed by reloadData. Typing arms a
 * timer, the timer starts a background search, and the results come back through reloadTableView.
 * viewDidLoad has to run first, since it creates the table and the search field that the other
 * methods use.
 */
#include "CurrencyViewController.h"

#include "CurrencyCell.h"

#include <data/CommonTools.h>
#include <data/NotificationNames.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/Locale.h>
#include <foundation/NotificationCenter.h>
#include <foundation/RunLoop.h>
#include <foundation/StringUtils.h>
#include <shell/ScreenTable.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Label.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>

#include <algorithm>

std::shared_ptr<CurrencyViewController> CurrencyViewController::create() { return std::make_shared<CurrencyViewController>(); }

CurrencyViewController::~CurrencyViewController()
{
    // The table and the search bar hold this screen by plain pointer and are themselves shared, so
    // both links are cut before the screen goes. There is no search bar when the view never
    // loaded.
    ScreenTable::detach(m_myTableView.get());
    if (m_searchBar)
        m_searchBar->setDelegate(nullptr);
}

std::vector<CurrencyViewController::CurrencyEntry> CurrencyViewController::getCurrencies()
{
    auto locale = ns::Locale::current();
    std::vector<CurrencyEntry> entries;
    for (const auto& code : ns::Locale::commonISOCurrencyCodes()) {
        if (auto name = locale.displayNameForCurrencyCode(code))
            entries.push_back({ code, *name });
    }
    // The stable sort keeps currencies whose names compare equal in the order of the code list.
    std::stable_sort(entries.begin(), entries.end(), [](const CurrencyEntry& a, const CurrencyEntry& b) {
        return ns::caseInsensitiveCompare(a.name, b.name) == ns::ComparisonResult::Ascending;
    });
    return entries;
}

// Runs on the search thread, so it works on its arguments alone and returns copies. The input is
// already sorted, so the results need no sort of their own.
std::vector<CurrencyViewController::CurrencyEntry> CurrencyViewController::performSearch(const std::vector<CurrencyEntry>& entries,
    const std::string& text)
{
    std::vector<CurrencyEntry> found;
    for (const auto& entry : entries) {
        if (ns::contains(entry.name, text, ns::CompareOptions::CaseInsensitive))
            found.push_back(entry);
    }
    return found;
}

void CurrencyViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(ns::localized("Valuta"));
    m_currentCurrency = CommonTools::getCurrencyCode().value_or("");
    m_currencyFormatter.setNumberStyle(ns::NumberFormatter::Style::Currency);
    setupGUI();
    m_lastIndexPath.reset();
}

void CurrencyViewController::setupGUI()
{
    // The list is loaded before the table exists, because the table takes its row count and cells
    // from it. A search thread shares ownership, so it can finish reading even when the screen has
    // gone.
    m_currencyCodes = std::make_shared<const std::vector<CurrencyEntry>>(getCurrencies());

    m_myTableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);

    m_searchBar = ui::SearchBar::create({ 0, 0, 320, 40 });
    m_searchBar->setAutocorrectionType(ui::TextAutocorrectionType::No);
    m_searchBar->setDelegate(this);
    m_searchBar->setBarStyle(ui::BarStyle::Black);
    m_myTableView->setTableHeaderView(m_searchBar);
    m_searching = false;
    view()->addSubview(m_myTableView);
}

void CurrencyViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    const auto& list = listOnScreen();
    if (list.empty())
        return;
    auto current = std::find_if(list.begin(), list.end(), [&](const CurrencyEntry& entry) { return entry.code == m_currentCurrency; });
    // The row above the current currency comes to the top, so the user sees it has one before it.
    std::size_t row = current == list.end() ? list.size() - 1 : static_cast<std::size_t>(current - list.begin());
    // With the current currency at row 12 the table scrolls to row 11. At row 0 there is no row
    // above it and the table stays where it is. A currency that is not in the list leaves the last
    // row as the target.
    if (current != list.end() && row == 0)
        return;
    if (current != list.end())
        --row;
    m_myTableView->scrollToRowAtIndexPath(ui::IndexPath(0, row), ui::TableViewScrollPosition::Top, true);
}

const std::vector<CurrencyViewController::CurrencyEntry>& CurrencyViewController::listOnScreen() const
{
    // Old results stay stored after a search ends, so their presence does not show that they are
    // current. After a search for "kr", Done and a new tap in the field, they are still there, but
    // m_resultsOfThisMode is false and the full list shows until a new search answers.
    if (m_searching && m_resultsOfThisMode && m_searchCurrencyCodes)
        return *m_searchCurrencyCodes;
    return *m_currencyCodes;
}

int CurrencyViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(listOnScreen().size()); }

std::shared_ptr<ui::TableViewCell> CurrencyViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<CurrencyCell>(tableView.dequeueReusableCellWithIdentifier("CurrencyCell"));
    if (!cell)
        cell = CurrencyCell::initWithStyle(ui::TableViewCellStyle::Value1, "CurrencyCell");
    const auto& list = listOnScreen();
    // A row past the end of the list gets a cell without new contents instead of a read outside
    // the vector.
    if (indexPath.row >= list.size())
        return cell;
    const auto& entry = list[indexPath.row];
    cell->textLabel()->setText(entry.name);
    m_currencyFormatter.setCurrencyCode(entry.code);
    m_currencyFormatter.setNumberStyle(ns::NumberFormatter::Style::Currency);
    cell->detailTextLabel()->setText(m_currencyFormatter.stringFromNumber(100));
    // Set in both cases, since a reused cell may still carry the checkmark of another currency.
    cell->setAccessoryType(
        entry.code == m_currentCurrency ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    cell->setNeedsLayout();
    return cell;
}

void CurrencyViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    const auto& list = listOnScreen();
    if (indexPath.row >= list.size())
        return;
    std::string code = list[indexPath.row].code;
    // Recorded before the visible rows are updated, so rows that scroll into view later get the
    // right checkmark when their cell is filled.
    m_currentCurrency = code;
    CommonTools::setCurrencyCode(code);
    // Every visible row is told again, so exactly one carries the checkmark whatever was shown
    // when the screen opened.
    for (const auto& visible : tableView.indexPathsForVisibleRows()) {
        if (auto cell = tableView.cellForRowAtIndexPath(visible); cell && visible.row < list.size())
            cell->setAccessoryType(
                list[visible.row].code == code ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    }
    m_lastIndexPath = indexPath;
    tableView.deselectRowAtIndexPath(indexPath, true);
    // Posted after the code is stored, so an observer that reads the setting finds the new
    // currency.
    ns::NotificationCenter::defaultCenter().post(notification_names::kRefreshOverview);
}

void CurrencyViewController::searchBarTextDidBeginEditing(ui::SearchBar&)
{
    // When the field regains focus during a search, the mode, its running task and its results are
    // kept.
    if (m_searching)
        return;
    m_searching = true;
    m_searchTask.cancel();
    m_resultsOfThisMode = false;
    m_myTableView->setScrollEnabled(true);
    std::weak_ptr<CurrencyViewController> weak = std::static_pointer_cast<CurrencyViewController>(sharedFromThis());
    // The button sits in the screen's own navigation item, so a strong capture would make the
    // screen keep itself alive.
    auto done = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->doneSearching_Clicked();
    });
    // The desktop's Escape ends the search as "Klar" does, typed or submitted, before it would
    // go back from the screen.
    done->setKeyEquivalent(ui::Key::Escape);
    navigationItem()->setRightBarButtonItem(done);
}

void CurrencyViewController::searchBarTextDidChange(ui::SearchBar&, const std::string& searchText)
{
    // Each change drops the pending timer, so "eur" typed without a pause starts one search and
    // not three.
    m_searchTimer.reset();
    if (!searchText.empty()) {
        std::weak_ptr<CurrencyViewController> weak = std::static_pointer_cast<CurrencyViewController>(sharedFromThis());
        m_searchTimer = ns::Timer::scheduled(kSearchDelaySeconds, false, [weak](ns::Timer&) {
            if (auto self = weak.lock())
                self->startTimerSearch();
        });
        return;
    }
    // A search already under way is not cancelled here. Its results may still be stored, but
    // listOnScreen passes them over while m_searching is false, and the next search mode clears
    // the flag that would show them.
    m_searching = false;
    m_myTableView->reloadData();
    m_myTableView->setScrollEnabled(false);
}

void CurrencyViewController::startTimerSearch()
{
    std::string text = m_searchBar->text();
    m_lastIndexPath.reset();
    if (!m_searching) {
        m_searching = true;
        m_searchTask.cancel();
        m_resultsOfThisMode = false;
    }
    m_myTableView->setScrollEnabled(true);
    // The thread gets its own copy of the text and a share of the list, so it reads none of the
    // screen's members while the user types on.
    m_searchTask.start(
        "CurrencySearch", std::static_pointer_cast<CurrencyViewController>(sharedFromThis()),
        [entries = m_currencyCodes, text](const ns::BackgroundTask::Token&) { return performSearch(*entries, text); },
        [](CurrencyViewController& self, std::vector<CurrencyEntry> results) { self.reloadTableView(std::move(results)); });
}

void CurrencyViewController::reloadTableView(std::vector<CurrencyEntry> results)
{
    m_searchCurrencyCodes = std::move(results);
    // An empty result counts as an answer too: the table then shows no rows, not the full list.
    m_resultsOfThisMode = true;
    m_myTableView->reloadData();
}

void CurrencyViewController::searchBarSearchButtonClicked(ui::SearchBar& searchBar) { (void)searchBar.resignFirstResponder(); }

void CurrencyViewController::doneSearching_Clicked()
{
    // The timer and the task are stopped first, so no search of this mode starts or answers once
    // the full list is back.
    m_searchTimer.reset();
    m_searchTask.cancel();
    m_searchBar->setText("");
    (void)m_searchBar->resignFirstResponder();
    m_searching = false;
    navigationItem()->setRightBarButtonItem(nullptr);
    m_myTableView->setScrollEnabled(true);
    m_myTableView->reloadData();
}
