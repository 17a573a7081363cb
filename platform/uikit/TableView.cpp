/*
 * Shows rows in sections by keeping cells only for those near the screen. Setters mark the table
 * stale; the next layoutSubviews() recycles the cells, asks the data source and delegate for
 * counts, titles and heights, and stores them as a stack of section layouts. All geometry and hit
 * testing is worked out from that stack, and layoutCells() uses it to make cells for rows coming
 * into view and queue those leaving. Selection, delete confirmation and keyboard place are held as
 * index paths in the table, not in cells, so they survive recycling.
 */
#include <uikit/TableView.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/StringDrawing.h>
#include <uikit/BarDrawing.h>
#include <uikit/Switch.h>
#include <uikit/TableViewCell.h>

namespace ui {

namespace {

// The title bar of a section: the plain table's grey gradient strip with white bold text, or the
// grouped table's dark slate text above (or below) a group.
class SectionTitleView final : public View {
public:
    SectionTitleView(std::string title, bool grouped, bool footer)
        : m_title(std::move(title))
        , m_grouped(grouped)
        , m_footer(footer)
    {
        setUserInteractionEnabled(false);
    }
    // Text is drawn twice, first one point lower in a shadow or highlight colour, then in its own
    // colour on top. A plain title is centred in the strip; a grouped header hangs 8 points above
    // its bottom edge, next to the rows it names, and a grouped footer starts 6 points below its
    // top.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Size size = bounds().size;
        if (!m_grouped) {
            auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(144, 159, 170), cg::Color::fromRGB255(183, 192, 199) });
            context.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
            context.setFillColor(cg::Color::fromRGB255(113, 125, 133));
            context.fillRect({ 0, 0, size.width, 1 });
            context.setFillColor(cg::Color::fromRGB255(152, 158, 164));
            context.fillRect({ 0, size.height - 1, size.width, 1 });
            cg::Font font = cg::Font::boldSystemFontOfSize(18);
            cg::Size text = cg::sizeWithFont(m_title, font);
            double y = std::round((size.height - text.height) / 2);
            context.setFillColor(cg::Color::colorWithWhite(0.3, 0.6));
            (void)cg::drawAtPoint(context, m_title, { 12, y + 1 }, font);
            context.setFillColor(cg::Color::whiteColor());
            (void)cg::drawAtPoint(context, m_title, { 12, y }, font);
            return;
        }
        cg::Font font = m_footer ? cg::Font::systemFontOfSize(15) : cg::Font::boldSystemFontOfSize(17);
        cg::Size text = cg::sizeWithFont(m_title, font);
        double y = m_footer ? 6 : size.height - text.height - 8;
        context.setFillColor(cg::Color::whiteColor());
        (void)cg::drawAtPoint(context, m_title, { 19, y + 1 }, font);
        context.setFillColor(cg::Color::fromRGB255(76, 86, 108));
        (void)cg::drawAtPoint(context, m_title, { 19, y }, font);
    }
    [[nodiscard]] std::string className() const override { return "SectionTitle"; }
    [[nodiscard]] std::string describeExtra() const override { return "'" + m_title + "'"; }

private:
    std::string m_title;
    bool m_grouped;
    bool m_footer;
};

// The grouped table's pinstripes.
cg::Color groupTableBackgroundColor()
{
    // Drawn once and shared by all grouped tables. The whole 7-point tile is filled with the
    // darker grey, then its first 4 points with the lighter one, which leaves a 3-point dark
    // stripe when the pattern repeats.
    static const cg::Color color = [] {
        auto imageContext = cg::ImageContext::begin({ 7, 1 }, true, 2);
        auto& context = imageContext->context();
        context.setFillColor(cg::Color::fromRGB255(197, 204, 212));
        context.fillRect({ 0, 0, 7, 1 });
        context.setFillColor(cg::Color::fromRGB255(203, 210, 216));
        context.fillRect({ 0, 0, 4, 1 });
        auto image = imageContext->image();
        imageContext->end();
        return cg::Color::colorWithPatternImage(image);
    }();
    return color;
}

} // namespace

std::shared_ptr<TableView> TableView::create(const cg::Rect& frame, TableViewStyle style)
{
    return std::make_shared<TableView>(frame, style);
}

TableView::TableView(const cg::Rect& frame, TableViewStyle style)
    : ScrollView(frame)
    , m_style(style)
    , m_sectionHeaderHeight(style == TableViewStyle::Plain ? kPlainSectionHeaderHeight : kGroupedSectionSpacing)
    , m_sectionFooterHeight(style == TableViewStyle::Plain ? kPlainSectionHeaderHeight : kGroupedSectionSpacing)
    , m_separatorColor(style == TableViewStyle::Plain ? cg::Color::colorWithWhite(0.88) : cg::Color::colorWithWhite(0.67))
{
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
    View::setBackgroundColor(style == TableViewStyle::Plain ? cg::Color::whiteColor() : groupTableBackgroundColor());
}

TableView::~TableView()
{
    // Others may still hold these cells, and each keeps a plain pointer to its table. Cells in the
    // reuse queues had theirs cleared when they were queued.
    for (auto& [path, cell] : m_visibleCells)
        cell->setTable(nullptr);
}

void TableView::setDataSource(TableViewDataSource* dataSource)
{
    // Nothing is asked of the data source here. The flag makes the next layout pass rebuild
    // everything, so several setters called in a row cost one rebuild.
    m_dataSource = dataSource;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate)
{
    m_delegate = delegate;
    // The scroll view keeps its own pointer to the same object, so both must change together.
    // Heights and section views come from the delegate, hence the rebuild.
    ScrollView::setDelegate(delegate);
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setRowHeight(double height)
{
    if (m_rowHeight == height)
        return;
    m_rowHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height)
{
    if (m_sectionHeaderHeight == height)
        return;
    m_sectionHeaderHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height)
{
    if (m_sectionFooterHeight == height)
        return;
    m_sectionFooterHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    if (m_separatorStyle == style)
        return;
    // Separators change no heights, so the cells on screen are restyled in place with no reload.
    // Cells made later pick the style up in placeCell().
    m_separatorStyle = style;
    for (auto& [path, cell] : m_visibleCells)
        configureCell(*cell, path);
}

void TableView::setSeparatorColor(const cg::Color& color)
{
    m_separatorColor = color;
    for (auto& [path, cell] : m_visibleCells)
        configureCell(*cell, path);
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_backgroundView == view)
        return;
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) {
        m_backgroundView->setUserInteractionEnabled(false);
        // Index 0 puts it behind everything else in the table; makeCell() relies on this when it
        // inserts cells at index 1.
        insertSubviewAtIndex(m_backgroundView, 0);
    }
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view)
{
    if (m_tableHeaderView == view)
        return;
    if (m_tableHeaderView)
        m_tableHeaderView->removeFromSuperview();
    m_tableHeaderView = std::move(view);
    if (m_tableHeaderView)
        addSubview(m_tableHeaderView);
    // Sections start below this view, so a different height moves all of them and the stored tops
    // must be worked out again.
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    if (m_tableFooterView == view)
        return;
    if (m_tableFooterView)
        m_tableFooterView->removeFromSuperview();
    m_tableFooterView = std::move(view);
    if (m_tableFooterView)
        addSubview(m_tableFooterView);
    m_needsReload = true;
    setNeedsLayout();
}

// MARK: Layout

double TableView::defaultHeaderHeight(const std::string& title, bool footer) const
{
    // A plain table gives no room to an untitled edge. A grouped table keeps its spacing even
    // without a title, as that is what separates the groups, and uses fixed larger heights when
    // there is text to draw.
    if (m_style == TableViewStyle::Plain)
        return title.empty() ? 0 : (footer ? m_sectionFooterHeight : m_sectionHeaderHeight);
    if (title.empty())
        return footer ? m_sectionFooterHeight : m_sectionHeaderHeight;
    return footer ? 36 : kGroupedTitleHeaderHeight;
}

// Stacks the sections from top to bottom, with y as the running edge: each section starts where
// the one before ended, and the first starts below the table header view. Negative counts and
// heights are taken as zero, so tops never decrease, which the binary search in sectionAtY()
// needs.
void TableView::rebuildLayout()
{
    m_sections.clear();
    double y = m_tableHeaderView ? m_tableHeaderView->frame().size.height : 0;
    if (m_dataSource) {
        int count = std::max(0, m_dataSource->numberOfSectionsInTableView(*this));
        m_sections.reserve(static_cast<std::size_t>(count));
        for (int s = 0; s < count; ++s) {
            SectionLayout layout;
            layout.top = y;
            layout.rows = static_cast<std::size_t>(std::max(0, m_dataSource->tableViewNumberOfRowsInSection(*this, s)));
            layout.headerTitle = m_dataSource->tableViewTitleForHeaderInSection(*this, s);
            layout.footerTitle = m_dataSource->tableViewTitleForFooterInSection(*this, s);
            // Finds a header's or footer's height in a fixed order: the delegate's explicit
            // height, then, for an untitled edge, the delegate's view's own height, then the
            // default for the style.
            auto sectionEdge = [&](bool footer) {
                const std::string& title = footer ? layout.footerTitle : layout.headerTitle;
                std::optional<double> height;
                if (m_delegate)
                    height = footer ? m_delegate->tableViewHeightForFooterInSection(*this, s)
                                    : m_delegate->tableViewHeightForHeaderInSection(*this, s);
                if (height)
                    return std::max(0.0, *height);
                if (title.empty() && m_delegate) {
                    // A view without a height takes its own height, as it was made.
                    auto view = footer ? m_delegate->tableViewViewForFooterInSection(*this, s)
                                       : m_delegate->tableViewViewForHeaderInSection(*this, s);
                    if (view) {
                        (footer ? layout.cachedFooterView : layout.cachedHeaderView) = view;
                        // The view is already stored in the layout, so makeHeaderFooterView()
                        // reuses it and the delegate is not asked to build it twice. A view with
                        // no height of its own gets the table's section height.
                        double own = view->frame().size.height;
                        return own > 0 ? own : (footer ? m_sectionFooterHeight : m_sectionHeaderHeight);
                    }
                }
                return defaultHeaderHeight(title, footer);
            };
            layout.headerHeight = sectionEdge(false);
            layout.footerHeight = sectionEdge(true);
            layout.uniformRowHeight = m_rowHeight;
            if (m_delegate && layout.rows > 0) {
                // The answer for row 0 decides for the section. With none, the other rows are not
                // asked about and all use m_rowHeight; with one, each later row is asked, and
                // falls back to m_rowHeight on its own.
                if (auto first = m_delegate->tableViewHeightForRowAtIndexPath(*this, { static_cast<std::size_t>(s), 0 })) {
                    // One entry more than there are rows, so each row's height is the difference
                    // of two neighbours and the last entry is the total. Heights 44, 60 and 44
                    // give 0, 44, 104, 148.
                    layout.rowOffsets.resize(layout.rows + 1);
                    layout.rowOffsets[0] = 0;
                    bool uniform = true;
                    double firstHeight = std::max(0.0, *first);
                    for (std::size_t r = 0; r < layout.rows; ++r) {
                        double h = firstHeight;
                        if (r > 0)
                            h = std::max(0.0,
                                m_delegate->tableViewHeightForRowAtIndexPath(*this, { static_cast<std::size_t>(s), r })
                                    .value_or(m_rowHeight));
                        uniform = uniform && h == firstHeight;
                        layout.rowOffsets[r + 1] = layout.rowOffsets[r] + h;
                    }
                    // Equal heights need no table of offsets. An empty rowOffsets is the sign for
                    // rowAtY() to divide by the uniform height instead of searching.
                    if (uniform) {
                        layout.rowOffsets.clear();
                        layout.uniformRowHeight = firstHeight;
                    }
                }
            }
            y += layout.height();
            m_sections.push_back(std::move(layout));
        }
    }
    m_needsReload = false;
    updateContentSize();
}

// Sections touch each other, so the end of the last is the end of all. Without sections, the table
// footer view goes straight below the table header view.
double TableView::sectionsBottom() const
{
    if (m_sections.empty())
        return m_tableHeaderView ? m_tableHeaderView->frame().size.height : 0;
    return m_sections.back().top + m_sections.back().height();
}

// Stretches the table's header and footer views to the table's width, keeping their heights, and
// puts the footer below the last section. With sections ending at 450 and a footer of 30, the
// footer is at 450 and the content is 480 high.
void TableView::updateContentSize()
{
    double width = bounds().size.width;
    double bottom = sectionsBottom();
    if (m_tableHeaderView) {
        cg::Rect frame = m_tableHeaderView->frame();
        m_tableHeaderView->setFrame({ 0, 0, width, frame.size.height });
    }
    if (m_tableFooterView) {
        cg::Rect frame = m_tableFooterView->frame();
        m_tableFooterView->setFrame({ 0, bottom, width, frame.size.height });
        bottom += frame.size.height;
    }
    setContentSize({ width, bottom });
}

// Finds the first section starting below y and steps back one. With tops 0, 100 and 250, y 120
// gives section 1. Above the first top the answer is 0 and past the end it is the last section, so
// callers must check for an empty table and for y really lying in the section.
std::size_t TableView::sectionAtY(double y) const
{
    auto it = std::upper_bound(m_sections.begin(), m_sections.end(), y,
        [](double value, const SectionLayout& section) { return value < section.top; });
    if (it == m_sections.begin())
        return 0;
    return static_cast<std::size_t>(it - m_sections.begin()) - 1;
}

// Takes y measured from the top of the section's rows and clamps the answer to a real row. At a
// uniform 44, y 100 gives row 2. With offsets 0, 44, 104, 148, y 50 finds the entry 104 at index 2
// and steps back to row 1.
std::size_t TableView::rowAtY(const SectionLayout& section, double yInRows) const
{
    if (section.rows == 0)
        return 0;
    if (section.rowOffsets.empty()) {
        if (section.uniformRowHeight <= 0)
            return 0;
        double row = std::floor(yInRows / section.uniformRowHeight);
        return static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(section.rows - 1)));
    }
    auto it = std::upper_bound(section.rowOffsets.begin(), section.rowOffsets.end(), yInRows);
    std::size_t index = it == section.rowOffsets.begin() ? 0 : static_cast<std::size_t>(it - section.rowOffsets.begin()) - 1;
    return std::min(index, section.rows - 1);
}

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || static_cast<std::size_t>(section) >= m_sections.size())
        return 0;
    return static_cast<int>(m_sections[static_cast<std::size_t>(section)].rows);
}

cg::Rect TableView::rectForSection(int section) const
{
    if (section < 0 || static_cast<std::size_t>(section) >= m_sections.size())
        return {};
    const auto& layout = m_sections[static_cast<std::size_t>(section)];
    return { 0, layout.top, bounds().size.width, layout.height() };
}

cg::Rect TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || static_cast<std::size_t>(section) >= m_sections.size())
        return {};
    const auto& layout = m_sections[static_cast<std::size_t>(section)];
    return { 0, layout.top, bounds().size.width, layout.headerHeight };
}

cg::Rect TableView::rectForFooterInSection(int section) const
{
    if (section < 0 || static_cast<std::size_t>(section) >= m_sections.size())
        return {};
    const auto& layout = m_sections[static_cast<std::size_t>(section)];
    return { 0, layout.top + layout.headerHeight + layout.rowsHeight(), bounds().size.width, layout.footerHeight };
}

// A row at or past the section's count gives a rectangle of no height at the end of the rows. A
// section out of range gives an empty rectangle.
cg::Rect TableView::rectForRowAtIndexPath(const IndexPath& indexPath) const
{
    if (indexPath.section >= m_sections.size())
        return {};
    const auto& layout = m_sections[indexPath.section];
    std::size_t row = std::min(indexPath.row, layout.rows);
    double top = layout.top + layout.headerHeight + layout.rowTop(row);
    double height = row < layout.rows ? layout.rowTop(row + 1) - layout.rowTop(row) : 0;
    return { 0, top, bounds().size.width, height };
}

// Returns the rows that overlap the rectangle, in ascending order by section and row;
// layoutCells() searches the result by halves and depends on that order. Touching an edge is not
// overlapping.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const cg::Rect& rect) const
{
    std::vector<IndexPath> paths;
    double top = rect.origin.y;
    double bottom = rect.origin.y + rect.size.height;
    if (m_sections.empty() || bottom <= top)
        return paths;
    for (std::size_t s = sectionAtY(top); s < m_sections.size() && m_sections[s].top < bottom; ++s) {
        const auto& layout = m_sections[s];
        double rowsTop = layout.top + layout.headerHeight;
        double rowsBottom = rowsTop + layout.rowsHeight();
        if (layout.rows == 0 || rowsBottom <= top || rowsTop >= bottom)
            continue;
        std::size_t first = rowAtY(layout, std::max(0.0, top - rowsTop));
        // The small step back keeps out a row that starts exactly at the bottom edge. With
        // 44-point rows and an edge at 88, plain division would give row 2, though only rows 0 and
        // 1 can be seen.
        std::size_t last = rowAtY(layout, std::min(rowsBottom, bottom) - rowsTop - 1e-6);
        for (std::size_t r = first; r <= last; ++r) {
            // Rows of no height are never shown.
            if (layout.rowTop(r + 1) > layout.rowTop(r))
                paths.push_back({ s, r });
        }
    }
    return paths;
}

// Headers, footers and the space beyond the content belong to no row. The clamping helpers would
// still name one there, so the bounds are tested first. A point on the line between two rows
// belongs to the lower one.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(cg::Point point) const
{
    if (m_sections.empty() || point.x < 0 || point.x >= bounds().size.width)
        return std::nullopt;
    const auto& layout = m_sections[sectionAtY(point.y)];
    double rowsTop = layout.top + layout.headerHeight;
    if (layout.rows == 0 || point.y < rowsTop || point.y >= rowsTop + layout.rowsHeight())
        return std::nullopt;
    return IndexPath { sectionAtY(point.y), rowAtY(layout, point.y - rowsTop) };
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const
{
    for (const auto& [path, visible] : m_visibleCells) {
        if (visible.get() == &cell)
            return path;
    }
    return std::nullopt;
}

// Knows only cells the table currently holds; a row scrolled away gives nullptr even though it
// exists. Callers that change a row's state therefore also keep that state in the table, for
// placeCell() to apply later.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    auto it = m_visibleCells.find(indexPath);
    return it == m_visibleCells.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const
{
    std::vector<std::shared_ptr<TableViewCell>> cells;
    cells.reserve(m_visibleCells.size());
    for (const auto& [path, cell] : m_visibleCells)
        cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    std::vector<IndexPath> paths;
    paths.reserve(m_visibleCells.size());
    for (const auto& [path, cell] : m_visibleCells)
        paths.push_back(path);
    return paths;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) const
{
    auto it = m_headerViews.find(section);
    return it == m_headerViews.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) const
{
    auto it = m_footerViews.find(section);
    return it == m_footerViews.end() ? nullptr : it->second;
}

// Takes the cell queued last and removes it from the queue, so the caller holds it alone until it
// is returned to the table. An unknown identifier and an empty queue both give nullptr, and the
// data source then makes a cell itself.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto it = m_reuseQueues.find(identifier);
    if (it == m_reuseQueues.end() || it->second.empty())
        return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Counts cells in the view tree plus those waiting in the queues. recycleCell() takes a cell out
// of the tree before queueing it, so none is counted twice.
std::size_t TableView::cellCountForTesting() const
{
    std::size_t count = 0;
    for (const auto& subview : subviews()) {
        if (dynamic_cast<TableViewCell*>(subview.get()))
            ++count;
    }
    for (const auto& [identifier, queue] : m_reuseQueues)
        count += queue.size();
    return count;
}

TableViewCell::GroupPosition TableView::groupPositionForRow(const IndexPath& indexPath) const
{
    if (m_style == TableViewStyle::Plain || indexPath.section >= m_sections.size())
        return TableViewCell::GroupPosition::None;
    std::size_t rows = m_sections[indexPath.section].rows;
    if (rows <= 1)
        return TableViewCell::GroupPosition::Single;
    if (indexPath.row == 0)
        return TableViewCell::GroupPosition::Top;
    if (indexPath.row + 1 >= rows)
        return TableViewCell::GroupPosition::Bottom;
    return TableViewCell::GroupPosition::Middle;
}

// The data source has the first word: a row it does not let be edited has no style, whatever the
// delegate says. For an editable row the delegate may choose, and Delete is the default.
TableViewCellEditingStyle TableView::editingStyleForRow(const IndexPath& indexPath)
{
    if (!m_dataSource || !m_dataSource->tableViewCanEditRowAtIndexPath(*this, indexPath))
        return TableViewCellEditingStyle::None;
    if (m_delegate) {
        if (auto style = m_delegate->tableViewEditingStyleForRowAtIndexPath(*this, indexPath))
            return *style;
    }
    return TableViewCellEditingStyle::Delete;
}

bool TableView::canMoveRow(const IndexPath& indexPath)
{
    return m_dataSource && m_dataSource->respondsToMoveRowAtIndexPath() && m_dataSource->tableViewCanMoveRowAtIndexPath(*this, indexPath);
}

std::string TableView::deleteTitleForRow(const IndexPath& indexPath)
{
    if (m_delegate) {
        if (auto title = m_delegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, indexPath))
            return *title;
    }
    return BarDrawing::systemText("Delete");
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& indexPath)
{
    cell.setTable(this);
    cell.setTableAppearance(groupPositionForRow(indexPath), m_separatorStyle, m_separatorColor);
}

std::shared_ptr<TableViewCell> TableView::cellFromDataSource(const IndexPath& indexPath)
{
    std::shared_ptr<TableViewCell> cell;
    if (m_dataSource)
        cell = m_dataSource->tableViewCellForRowAtIndexPath(*this, indexPath);
    // The platform stops on a missing cell; an empty row keeps the table usable.
    if (!cell)
        cell = TableViewCell::create();
    return cell;
}

// Sets the whole of a cell's table state, not just what differs, since a reused cell still carries
// that of the row it showed before. None of it is animated, as the cell is only now coming into
// place.
void TableView::placeCell(TableViewCell& cell, const IndexPath& indexPath)
{
    configureCell(cell, indexPath);
    if (m_editing) {
        // The editing style goes in before setEditing() below, so that the cell has its controls
        // decided when it enters editing mode.
        cell.setEditingStyleAndReorder(editingStyleForRow(indexPath), canMoveRow(indexPath));
        if (m_delegate)
            cell.setShouldIndentWhileEditing(m_delegate->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, indexPath));
    }
    if (cell.isEditing() != m_editing)
        cell.setEditing(m_editing, false);
    bool confirming = m_confirmingRow && *m_confirmingRow == indexPath;
    if (cell.showingDeleteConfirmation() != confirming)
        cell.showDeleteConfirmation(confirming, deleteTitleForRow(indexPath), false);
    bool selected = m_selectedRow && *m_selectedRow == indexPath;
    cell.setSelected(selected, false);
    cell.setMarkedByKeyboard(selected && m_selectionByKeyboard);
    // The frame is set and laid out after the editing state, because makeCell() reads the content
    // view's width straight afterwards and needs the final one.
    cell.setFrame(rectForRowAtIndexPath(indexPath));
    cell.layoutIfNeeded();
    // Marks the cell as having taken a row's shape once, which lets makeCell() skip its extra pass
    // when the cell comes back from a queue.
    cell.m_placedByTable = true;
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& indexPath)
{
    auto cell = cellFromDataSource(indexPath);
    // A cell without a reuse identifier has no queue to go back through, so it is shown just as
    // the data source filled it.
    if (!cell->m_placedByTable && !cell->reuseIdentifier().empty()) {
        // A cell the data source has just made is filled at the width it was made with. In its
        // row its content view may be narrower (a grouped table's margins, the editing
        // controls), and autoresizing would then squeeze what the data source laid out. So a
        // new cell takes its row's shape first and goes back through the reuse queue, for the
        // data source to fill at the width it is shown at, as every later display of it is.
        double madeWidth = cell->contentView()->frame().size.width;
        placeCell(*cell, indexPath);
        // For example, a cell made with a 320-point content view that comes to 300 in its row is
        // queued and filled again at 300. When the width is unchanged, the first filling is kept.
        if (cell->contentView()->frame().size.width != madeWidth) {
            cell->setTable(nullptr);
            m_reuseQueues[cell->reuseIdentifier()].push_back(cell);
            auto filled = cellFromDataSource(indexPath);
            // A data source that made another cell instead does not get the first one later.
            if (filled != cell)
                std::erase(m_reuseQueues[cell->reuseIdentifier()], cell);
            cell = std::move(filled);
        }
    }
    // Needed even after the earlier call: the cell may be a different one, and dequeuing ran
    // prepareForReuse() on it.
    placeCell(*cell, indexPath);
    if (cell->superview() != this) {
        // Cells go in at the bottom, just above the background view if there is one, so they stay
        // beneath the section headers.
        std::size_t index = m_backgroundView && m_backgroundView->superview() == this ? 1 : 0;
        insertSubviewAtIndex(cell, index);
    }
    // Told last, when the cell is styled, placed and in the view tree, so what the delegate
    // changes is not overwritten here.
    if (m_delegate)
        m_delegate->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, indexPath);
    return cell;
}

// Detaches the cell completely before queueing it. One without an identifier could never be asked
// for again, so it is simply let go.
void TableView::recycleCell(const std::shared_ptr<TableViewCell>& cell)
{
    cell->removeFromSuperview();
    cell->setTable(nullptr);
    if (!cell->reuseIdentifier().empty())
        m_reuseQueues[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleAllCells()
{
    // The map is emptied before the cells are removed, so that code run by a removal finds no cell
    // that is already on its way out.
    auto cells = std::move(m_visibleCells);
    m_visibleCells.clear();
    for (auto& [path, cell] : cells)
        recycleCell(cell);
}

void TableView::removeAllHeaderFooterViews()
{
    for (auto* views : { &m_headerViews, &m_footerViews }) {
        for (auto& [section, view] : *views)
            view->removeFromSuperview();
        views->clear();
    }
}

// Looks for a view kept by rebuildLayout(), then asks the delegate, and only then draws the title
// itself, so a delegate's view wins over a title. May return nullptr for an edge that has height
// but nothing to show, such as the gap between groups.
std::shared_ptr<View> TableView::makeHeaderFooterView(int section, bool footer)
{
    auto& layout = m_sections[static_cast<std::size_t>(section)];
    std::shared_ptr<View>& cached = footer ? layout.cachedFooterView : layout.cachedHeaderView;
    if (cached)
        return cached;
    std::shared_ptr<View> view;
    if (m_delegate)
        view = footer ? m_delegate->tableViewViewForFooterInSection(*this, section)
                      : m_delegate->tableViewViewForHeaderInSection(*this, section);
    const std::string& title = footer ? layout.footerTitle : layout.headerTitle;
    if (!view && !title.empty())
        view = std::make_shared<SectionTitleView>(title, m_style == TableViewStyle::Grouped, footer);
    return view;
}

void TableView::layoutHeadersAndFooters(std::size_t firstSection, std::size_t lastSection)
{
    double width = bounds().size.width;
    double pinnedTop = contentOffset().y + contentInset().top;
    for (auto* views : { &m_headerViews, &m_footerViews }) {
        for (auto it = views->begin(); it != views->end();) {
            auto section = static_cast<std::size_t>(it->first);
            // Views outside the range of sections on screen are dropped, not queued, and are asked
            // for again when they come back.
            if (m_sections.empty() || section < firstSection || section > lastSection || section >= m_sections.size()) {
                it->second->removeFromSuperview();
                it = views->erase(it);
            } else {
                ++it;
            }
        }
    }
    if (m_sections.empty())
        return;
    const cg::Rect visible = bounds();
    for (std::size_t s = firstSection; s <= lastSection && s < m_sections.size(); ++s) {
        const auto& layout = m_sections[s];
        int section = static_cast<int>(s);
        for (bool footer : { false, true }) {
            double height = footer ? layout.footerHeight : layout.headerHeight;
            auto& views = footer ? m_footerViews : m_headerViews;
            if (height <= 0)
                continue;
            cg::Rect rect = footer ? rectForFooterInSection(section) : rectForHeaderInSection(section);
            if (!footer && m_style == TableViewStyle::Plain) {
                // Plain headers stay at the top while their section scrolls under them.
                double limit = layout.top + layout.height() - height;
                // The header follows the top of the visible area but stays within its section. For
                // a section at 100 that is 300 high with a 23-point header, the limit is 377: at a
                // pinned top of 50 the header is at 100, at 250 it is at 250, and at 390 it stays
                // at 377, pushed out by the next section.
                rect.origin.y = std::max(layout.top, std::min(pinnedTop, limit));
            }
            auto it = views.find(section);
            if (it == views.end()) {
                // A view is asked for when its place comes on screen, not when its section does:
                // the footer of a long section (a month's sum, say) costs its delegate's work
                // though it shows only at the section's end.
                if (rect.maxY() <= visible.minY() || rect.minY() >= visible.maxY())
                    continue;
                auto view = makeHeaderFooterView(section, footer);
                if (!view)
                    continue;
                it = views.emplace(section, view).first;
            }
            View& view = *it->second;
            // While an animation runs, the frames belong to it; setting them here would make the
            // views jump to their ends.
            if (!animationsRunning())
                view.setFrame({ 0, rect.origin.y, width, height });
            if (view.superview() != this)
                addSubview(it->second);
            else if (!footer && m_style == TableViewStyle::Plain)
                bringSubviewToFront(&view);
        }
    }
}

// Brings the cells held into line with the rows on screen: first those that left are recycled,
// then missing ones are made. In this order a cell that has just left can serve a row that is just
// coming in.
void TableView::layoutCells()
{
    cg::Rect visible = bounds();
    std::vector<IndexPath> wanted = indexPathsForRowsInRect(visible);
    // During an animation, rows that are moving out are still seen, so no cell is taken away until
    // a layout after it has ended.
    if (!animationsRunning()) {
        for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
            // A cell being dragged stays with the finger even when the row it came from has
            // scrolled out of sight.
            bool dragged = m_reorder && m_reorder->cell == it->second;
            if (!dragged && !std::binary_search(wanted.begin(), wanted.end(), it->first)) {
                auto cell = it->second;
                it = m_visibleCells.erase(it);
                recycleCell(cell);
            } else {
                ++it;
            }
        }
    }
    for (const auto& path : wanted) {
        auto it = m_visibleCells.find(path);
        if (it != m_visibleCells.end()) {
            // Frames are left alone during a reorder too, as the rows then make room for the
            // dragged one and do not sit at their usual places.
            if (!animationsRunning() && !m_reorder) {
                cg::Rect rect = rectForRowAtIndexPath(path);
                if (it->second->frame() != rect)
                    it->second->setFrame(rect);
            }
            continue;
        }
        // The cell enters the map only after makeCell() returns, so cellForRowAtIndexPath() does
        // not find it yet while the data source and the delegate's will-display call are running.
        m_visibleCells.emplace(path, makeCell(path));
    }
    std::size_t firstSection = sectionAtY(visible.origin.y);
    std::size_t lastSection = sectionAtY(visible.origin.y + visible.size.height);
    layoutHeadersAndFooters(firstSection, lastSection);
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // Inside an update block the rebuild waits, and so does the placing of cells below. Otherwise
    // cells are recycled first, since their index paths belong to the old layout, and are then in
    // the queues when the data source is asked for the new rows.
    if (m_needsReload && m_updateDepth == 0) {
        recycleAllCells();
        removeAllHeaderFooterViews();
        rebuildLayout();
    }
    // Follows the scroll offset, so the background seems to stand still while the rows move over
    // it.
    if (m_backgroundView)
        m_backgroundView->setFrame({ contentOffset(), bounds().size });
    if (m_updateDepth > 0)
        return;
    layoutCells();
}

// Only a change of width alters frames, as heights come from the stored layout and are not asked
// for again. Section views keep their y, which may be a pinned one. A change of height just needs
// a layout pass to add or drop rows.
void TableView::boundsSizeDidChange(cg::Size oldSize)
{
    ScrollView::boundsSizeDidChange(oldSize);
    if (oldSize.width != bounds().size.width) {
        updateContentSize();
        for (auto& [path, cell] : m_visibleCells)
            cell->setFrame(rectForRowAtIndexPath(path));
        for (auto* views : { &m_headerViews, &m_footerViews }) {
            for (auto& [section, view] : *views) {
                cg::Rect frame = view->frame();
                view->setFrame({ 0, frame.origin.y, bounds().size.width, frame.size.height });
            }
        }
    }
    setNeedsLayout();
}

// Writes one line for each header, row and footer that now has a view, with its top and height, as
// in "S0 header 'Fruit' {0, 23}". Sections are gathered from all three maps, since a section may
// have only its rows, or only its footer, on screen.
std::string TableView::describeLayout() const
{
    std::ostringstream out;
    auto describeRect = [&](const cg::Rect& rect) { out << "{" << rect.origin.y << ", " << rect.size.height << "}"; };
    std::set<int> sections;
    for (const auto& [section, view] : m_headerViews)
        sections.insert(section);
    for (const auto& [path, cell] : m_visibleCells)
        sections.insert(static_cast<int>(path.section));
    for (const auto& [section, view] : m_footerViews)
        sections.insert(section);
    for (int section : sections) {
        if (auto header = headerViewForSection(section)) {
            out << "S" << section << " header " << header->describeExtra() << " ";
            describeRect(header->frame());
            out << "\n";
        }
        // The map is ordered by section, then row, so a section's cells lie together from its row
        // 0 onwards.
        for (auto it = m_visibleCells.lower_bound({ static_cast<std::size_t>(section), 0 });
             it != m_visibleCells.end() && it->first.section == static_cast<std::size_t>(section); ++it) {
            out << it->first.section << "." << it->first.row << " " << it->second->describeExtra() << " ";
            describeRect(it->second->frame());
            out << "\n";
        }
        if (auto footer = footerViewForSection(section)) {
            out << "S" << section << " footer " << footer->describeExtra() << " ";
            describeRect(footer->frame());
            out << "\n";
        }
    }
    return out.str();
}

// MARK: Selection

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated, TableViewScrollPosition position)
{
    // Selection by code makes no delegate calls, unlike userSelectRow(), and forgets the row last
    // opened from the keyboard.
    m_rowOpenedByKeyboard.reset();
    if (m_selectedRow && (!indexPath || *m_selectedRow != *indexPath)) {
        if (auto cell = cellForRowAtIndexPath(*m_selectedRow)) {
            cell->setSelected(false, false);
            cell->setMarkedByKeyboard(false);
        }
        m_selectedRow.reset();
    }
    setSelectionByKeyboard(false);
    // By now any other selected row has been cleared, so passing no path, or one outside the
    // layout, serves to deselect it.
    if (!indexPath || indexPath->section >= m_sections.size() || indexPath->row >= m_sections[indexPath->section].rows)
        return;
    m_selectedRow = indexPath;
    if (auto cell = cellForRowAtIndexPath(*indexPath))
        cell->setSelected(true, false);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(*indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    // Does nothing unless this very row is selected, so a late call for an earlier row cannot
    // clear a newer selection.
    if (!m_selectedRow || *m_selectedRow != indexPath)
        return;
    m_selectedRow.reset();
    m_selectionByKeyboard = false;
    if (auto cell = cellForRowAtIndexPath(indexPath)) {
        cell->setSelected(false, animated);
        cell->setMarkedByKeyboard(false);
    }
}

void TableView::setSelectionByKeyboard(bool byKeyboard)
{
    m_selectionByKeyboard = byKeyboard;
    if (m_selectedRow) {
        if (auto cell = cellForRowAtIndexPath(*m_selectedRow))
            cell->setMarkedByKeyboard(byKeyboard);
    }
}

void TableView::userSelectRow(const IndexPath& indexPath, bool fromKeyboard)
{
    // The delegate calls below may let go of the last outside reference to the table.
    auto protector = sharedFromThis();
    std::optional<IndexPath> target = indexPath;
    // The delegate may turn the selection down by returning nothing, or send it to another row, so
    // its answer is checked against the layout like any path from outside.
    if (m_delegate)
        target = m_delegate->tableViewWillSelectRowAtIndexPath(*this, indexPath);
    if (!target || target->section >= m_sections.size() || target->row >= m_sections[target->section].rows)
        return;
    if (m_selectedRow && *m_selectedRow != *target) {
        IndexPath previous = *m_selectedRow;
        std::optional<IndexPath> deselect = previous;
        if (m_delegate)
            deselect = m_delegate->tableViewWillDeselectRowAtIndexPath(*this, previous);
        // If the delegate refuses the deselection, its callbacks are skipped, but the table holds
        // one selected row and still moves on to the new one.
        if (deselect) {
            deselectRowAtIndexPath(*deselect, false);
            if (m_delegate)
                m_delegate->tableViewDidDeselectRowAtIndexPath(*this, *deselect);
        }
    }
    m_selectedRow = *target;
    if (auto cell = cellForRowAtIndexPath(*target))
        cell->setSelected(true, false);
    // The keyboard mark stays only if the row was opened by a key and was already marked. A touch
    // clears it, and so does a change of row, because deselecting has reset the flag.
    setSelectionByKeyboard(fromKeyboard && m_selectionByKeyboard);
    m_rowOpenedByKeyboard.reset();
    if (m_selectionByKeyboard) {
        // Remembered for noteKeysPlace(), with the content generation, so the keys can return to
        // this row after it has been deselected, provided the content is still the same.
        m_rowOpenedByKeyboard = *target;
        m_rowOpenedGeneration = m_contentGeneration;
    }
    if (m_delegate)
        m_delegate->tableViewDidSelectRowAtIndexPath(*this, *target);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated)
{
    // A stale table is laid out first, since the range check and the rectangle both need the
    // current sections.
    if (m_needsReload)
        layoutIfNeeded();
    if (indexPath.section >= m_sections.size() || indexPath.row >= m_sections[indexPath.section].rows)
        return;
    scrollRowRectToPosition(rectForRowAtIndexPath(indexPath), position, animated);
}

// Works out an offset inside the insets. For a row at 500 that is 44 high, 400 points of visible
// height and no insets, Top gives 500, Middle 322 and Bottom 144. None moves only as far as
// needed: from offset 0 it gives 144, and it stays put if the row is already in view.
void TableView::scrollRowRectToPosition(const cg::Rect& rect, TableViewScrollPosition position, bool animated)
{
    cg::EdgeInsets inset = contentInset();
    double visibleHeight = bounds().size.height - inset.top - inset.bottom;
    double current = contentOffset().y;
    double y = current;
    switch (position) {
    case TableViewScrollPosition::Top:
        y = rect.origin.y - inset.top;
        break;
    case TableViewScrollPosition::Middle:
        y = rect.origin.y + rect.size.height / 2 - visibleHeight / 2 - inset.top;
        break;
    case TableViewScrollPosition::Bottom:
        y = rect.origin.y + rect.size.height - visibleHeight - inset.top;
        break;
    case TableViewScrollPosition::None:
        if (rect.origin.y < current + inset.top)
            y = rect.origin.y - inset.top;
        else if (rect.origin.y + rect.size.height > current + inset.top + visibleHeight)
            y = rect.origin.y + rect.size.height - visibleHeight - inset.top;
        break;
    }
    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    // Content shorter than the table can put the maximum below the minimum, which std::clamp does
    // not allow; the inner max keeps the range valid.
    y = std::clamp(y, minimum.y, std::max(minimum.y, maximum.y));
    setContentOffset({ contentOffset().x, y }, animated);
}

// The section must exist, as it is looked up unchecked for a plain table. A row at 200 that is 44
// high under a 23-point header gives 177 and 67, so scrolling to this rectangle leaves the row
// clear of the pinned header.
cg::Rect TableView::rectInSightOfRow(const IndexPath& indexPath) const
{
    cg::Rect rect = rectForRowAtIndexPath(indexPath);
    if (m_style == TableViewStyle::Plain) {
        // The section's header stays pinned at the top while its rows scroll under it.
        double header = m_sections[indexPath.section].headerHeight;
        rect.origin.y -= header;
        rect.size.height += header;
    }
    return rect;
}

// Searches from the top, or from the bottom for `last`, allowing half a point for rounding. If no
// row fits wholly, as when one is taller than the table, the first or last partly visible row is
// used. No cells gives no answer.
std::optional<IndexPath> TableView::rowWhollyInSight(bool last) const
{
    std::vector<IndexPath> visible = indexPathsForVisibleRows();
    if (visible.empty())
        return std::nullopt;
    cg::EdgeInsets inset = contentInset();
    double top = contentOffset().y + inset.top;
    double bottom = contentOffset().y + bounds().size.height - inset.bottom;
    auto whole = [&](const IndexPath& path) {
        cg::Rect rect = rectInSightOfRow(path);
        return rect.minY() >= top - 0.5 && rect.maxY() <= bottom + 0.5;
    };
    if (last) {
        auto found = std::find_if(visible.rbegin(), visible.rend(), whole);
        return found != visible.rend() ? *found : visible.back();
    }
    auto found = std::find_if(visible.begin(), visible.end(), whole);
    return found != visible.end() ? *found : visible.front();
}

// Handles one key and returns whether it was used. Movement keys work out a target row and mark it
// without telling the delegate; Return acts on the marked row, and Delete and Backspace go to
// deleteRowFromKeyboard().
bool TableView::moveThroughRowsFromKeyboard(Key key)
{
    // In editing mode the keys mark a row to delete even where rows cannot be chosen then (a list
    // of categories being reordered), but Return opens nothing there.
    bool selectable = m_editing ? m_allowsSelectionDuringEditing : m_allowsSelection;
    bool deletable = m_editing && m_dataSource && m_dataSource->respondsToCommitEditingStyle();
    if (!selectable && (!deletable || key == Key::Return))
        return false;
    // The cells answer where the list stands now, though no frame has laid it out since the last
    // key (an End and a Return in one batch of input).
    layoutIfNeeded();
    // Rows in reading order, across sections, without listing them (a list may hold many).
    auto stepped = [this](IndexPath path, int step) -> std::optional<IndexPath> {
        if (step > 0) {
            if (path.row + 1 < m_sections[path.section].rows)
                return IndexPath(path.section, path.row + 1);
            for (std::size_t section = path.section + 1; section < m_sections.size(); ++section) {
                if (m_sections[section].rows > 0)
                    return IndexPath(section, 0);
            }
            return std::nullopt;
        }
        if (path.row > 0)
            return IndexPath(path.section, path.row - 1);
        // The test comes before the decrement, so the unsigned counter never wraps inside the
        // loop: from section 2 it visits 1, then 0.
        for (std::size_t section = path.section; section-- > 0;) {
            if (m_sections[section].rows > 0)
                return IndexPath(section, m_sections[section].rows - 1);
        }
        return std::nullopt;
    };
    auto end = [this](int step) -> std::optional<IndexPath> {
        std::optional<IndexPath> found;
        for (std::size_t section = 0; section < m_sections.size(); ++section) {
            if (m_sections[section].rows == 0)
                continue;
            // Going up, the first section with rows settles it. Going down, each later section
            // with rows replaces the find, so the last one remains.
            found = IndexPath(section, step < 0 ? 0 : m_sections[section].rows - 1);
            if (step < 0)
                break;
        }
        return found;
    };
    // Brings the row wholly into sight and lays it out, so that its cell shows the mark and
    // exists for whatever acts on it next.
    auto bringIntoSight = [this](const IndexPath& path) {
        scrollRowRectToPosition(rectInSightOfRow(path), TableViewScrollPosition::None, false);
        layoutIfNeeded();
    };
    // A table without rows uses no key. Past this point end() always finds a row, so a target is
    // set for every movement key.
    if (!end(-1))
        return false;
    std::optional<IndexPath> selected = m_selectedRow;
    // The selection may point at a row that is gone after a reload; it then counts as none.
    if (selected && (selected->section >= m_sections.size() || selected->row >= m_sections[selected->section].rows))
        selected.reset();
    if (key == Key::Delete || key == Key::Backspace)
        return selected && deleteRowFromKeyboard(*selected);
    if (key == Key::Return) {
        if (!selected)
            return false;
        // The row acted on is the one the user sees, though the wheel may have scrolled it away.
        bringIntoSight(*selected);
        // A row that holds a switch (a setting) turns it, as a click on the switch does; a click
        // on such a row beside the switch does nothing.
        if (auto cell = cellForRowAtIndexPath(*selected); cell && cell->contentView()) {
            for (const auto& view : cell->contentView()->subviews()) {
                if (auto* toggle = dynamic_cast<Switch*>(view.get()); toggle && !toggle->isHidden())
                    return toggle->toggleFromKeyboard();
            }
        }
        userSelectRow(*selected, true);
        return true;
    }
    std::optional<IndexPath> target;
    int step = key == Key::Up || key == Key::PageUp || key == Key::Home ? -1 : 1;
    switch (key) {
    case Key::Home:
    case Key::End:
        target = end(step);
        break;
    case Key::Up:
    case Key::Down:
    case Key::PageUp:
    case Key::PageDown: {
        // From no selection the first key only marks a row the user sees: Down the first wholly
        // in sight, Up the last, so that nothing moves and Return opens no row unseen.
        if (!selected) {
            target = rowWhollyInSight(step < 0);
            if (!target)
                target = end(step);
            break;
        }
        // A page keeps one row of the last screenful in sight.
        std::size_t rows = key == Key::PageUp || key == Key::PageDown ? std::max<std::size_t>(indexPathsForVisibleRows().size(), 2) - 1 : 1;
        target = selected;
        // With nine rows on screen a page key takes eight steps; the lower limit of 2 means it
        // takes at least one. At the table's end the loop stops on the last row reached, so a page
        // key near the end still gets there.
        for (std::size_t moved = 0; moved < rows; ++moved) {
            std::optional<IndexPath> next = stepped(*target, step);
            if (!next)
                break;
            target = next;
        }
        break;
    }
    default:
        return false;
    }
    return markRowFromKeyboard(*target);
}

bool TableView::markRowFromKeyboard(const IndexPath& indexPath)
{
    if (m_needsReload)
        layoutIfNeeded();
    if (indexPath.section >= m_sections.size() || indexPath.row >= m_sections[indexPath.section].rows)
        return false;
    // Selecting clears the keyboard flag, so the flag has to be set after it, not before.
    selectRowAtIndexPath(indexPath, false, TableViewScrollPosition::None);
    setSelectionByKeyboard(true);
    // Wholly in sight and laid out, so that its cell shows the mark and exists for whatever acts
    // on it next.
    scrollRowRectToPosition(rectInSightOfRow(indexPath), TableViewScrollPosition::None, false);
    layoutIfNeeded();
    return true;
}

void TableView::noteKeysPlace()
{
    // Saves where the keys stand, for restoreKeysPlace() to use later. That is the row marked now
    // or, with nothing selected, the row last opened by a key, as long as the content has not
    // changed since then.
    m_keysPlace.reset();
    if (hasRowMarkedByKeyboard())
        m_keysPlace = m_selectedRow;
    else if (!m_selectedRow && m_rowOpenedByKeyboard && m_rowOpenedGeneration == m_contentGeneration)
        m_keysPlace = m_rowOpenedByKeyboard;
}

void TableView::restoreKeysPlace()
{
    // Taking the place out makes it good for one use. A selection made in the meantime wins over
    // it.
    auto place = std::exchange(m_keysPlace, std::nullopt);
    if (!place || m_selectedRow)
        return;
    if (m_needsReload)
        layoutIfNeeded();
    if (place->section >= m_sections.size() || m_sections[place->section].rows == 0)
        return;
    // If the section has shrunk, the nearest row left is marked: row 4 of a section now holding
    // three rows becomes row 2.
    markRowFromKeyboard(IndexPath(place->section, std::min(place->row, m_sections[place->section].rows - 1)));
}

// In editing mode the keys stand in for a row's red minus and its delete button: the first press
// shows the marked row's button, as a click on the minus does, and only a second press on the same
// row presses it, so that one stray key deletes nothing.
bool TableView::deleteRowFromKeyboard(const IndexPath& path)
{
    if (!m_editing || editingStyleForRow(path) != TableViewCellEditingStyle::Delete || !m_dataSource
        || !m_dataSource->respondsToCommitEditingStyle())
        return false;
    scrollRowRectToPosition(rectInSightOfRow(path), TableViewScrollPosition::None, false);
    layoutIfNeeded();
    // The confirmation is compared by path, so moving to another row between the presses starts
    // again with that row's button.
    if (m_confirmingRow && *m_confirmingRow == path) {
        commitEditingStyle(TableViewCellEditingStyle::Delete, path);
        return true;
    }
    // Other rows' buttons are put away first, so that only the marked row is waiting for a second
    // press.
    hideDeleteConfirmations(true);
    showDeleteConfirmationForRow(path);
    return true;
}

} // namespace ui
