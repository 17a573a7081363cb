/*
 * Shows a plain table of files and starts a parse for the one tapped. loadView builds the table,
 * viewDidLoad fills m_arrFiles, and the row count, the cells and the taps all index that one list.
 * A file that reaches Documents afterwards is therefore not listed until the view loads again.
 */
#include "ImportViewController.h"

#include "ImportTools.h"

#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <shell/ScreenTable.h>
#include <uikit/Label.h>
#include <uikit/Screen.h>

std::shared_ptr<ImportViewController> ImportViewController::create() { return std::make_shared<ImportViewController>(); }

// loadView gives the table a bare pointer to this screen and the view shares the table, so the
// table may outlive the screen. The pointer is null here if the view was not loaded.
ImportViewController::~ImportViewController() { ScreenTable::detach(m_importTable.get()); }

void ImportViewController::loadView()
{
    setView(ui::View::create(ui::Screen::mainScreen().applicationFrame()));
    auto bounds = view()->bounds();
    // The bottom 44 points of the view stay free: a view 460 points high gets a table of 416.
    m_importTable = ui::TableView::create({ 0, 0, bounds.size.width, bounds.size.height - 44 }, ui::TableViewStyle::Plain);
    m_importTable->setDataSource(this);
    m_importTable->setDelegate(this);
    m_importTable->setUserInteractionEnabled(true);
    m_importTable->setScrollsToTop(true);
    m_importTable->setScrollEnabled(true);
    m_importTable->setAllowsSelection(true);
    m_importTable->setShowsVerticalScrollIndicator(true);
    m_importTable->setBackgroundColor(cg::Color::clearColor());
    m_importTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    m_importTable->setSeparatorColor(cg::Color::clearColor());
    view()->addSubview(m_importTable);
}

void ImportViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(ns::localized("Import"));
    m_arrFiles = CommonTools::importableFiles();
}

void ImportViewController::viewDidUnload()
{
    ui::ViewController::viewDidUnload();
    // The list is dropped with the view, and viewDidLoad reads it afresh.
    m_arrFiles.clear();
}

std::string ImportViewController::sizeText(std::uint64_t bytes)
{
    // Integer division, so 1999 bytes give "1 kb" and 999 give "0 kb". The cast matches the
    // argument to %llu.
    return ns::format("%llu kb", static_cast<unsigned long long>(bytes / 1000));
}

std::shared_ptr<ui::TableViewCell> ImportViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("ImportCell");
    if (!cell)
        cell = ui::TableViewCell::initWithStyle(ui::TableViewCellStyle::Value1, "ImportCell");
    if (indexPath.row < m_arrFiles.size()) {
        const auto& file = m_arrFiles[indexPath.row];
        cell->textLabel()->setText(file.name);
        // A file whose size is unknown shows as "0 kb".
        cell->detailTextLabel()->setText(sizeText(file.size.value_or(0)));
        cell->setNeedsLayout();
    }
    return cell;
}

void ImportViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // The row stays selected; the parse shows nothing.
    if (indexPath.row < m_arrFiles.size())
        ImportTools::create()->importXML(m_arrFiles[indexPath.row].path);
}
