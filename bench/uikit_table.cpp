// bench-libs: uikit graphics foundation
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include <uikit/Compositor.h>
#include <uikit/Label.h>
#include <uikit/TableView.h>

namespace {

// A list of 10,000 rows in the value-1 style, cells reused by identifier.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit Rows(bool variableHeights)
        : m_variableHeights(variableHeights)
    { }
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 10000; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell)
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value1, "Row");
        cell->textLabel()->setText("Transaktion " + std::to_string(path.row));
        cell->detailTextLabel()->setText(std::to_string(path.row * 7 % 1000) + " kr");
        return cell;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override
    {
        if (!m_variableHeights)
            return std::nullopt;
        return path.row % 5 == 0 ? 60.0 : 40.0;
    }

private:
    bool m_variableHeights;
};

// One screen further per frame: the rows of the new screen are laid out, built from reused cells
// and drawn.
void BM_ScrollOneScreenPerFrame(benchmark::State& state)
{
    Rows rows(state.range(0) != 0);
    auto table = ui::TableView::create({ 0, 0, 320, 480 });
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->layoutIfNeeded();
    double maximum = table->contentSize().height - 480;
    double y = 0;
    for (auto _ : state) {
        y += 480;
        if (y > maximum)
            y = 0;
        table->setContentOffset({ 0, y });
        table->layoutIfNeeded();
        ui::Compositor::displayTree(table->layer());
    }
    benchmark::DoNotOptimize(table->cellCountForTesting());
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
}
BENCHMARK(BM_ScrollOneScreenPerFrame)->Arg(0)->Arg(1)->ArgNames({ "variableHeights" });

// A reload asks every row's height once (the sums are then cached) and builds one screen.
void BM_ReloadTenThousandRows(benchmark::State& state)
{
    Rows rows(true);
    auto table = ui::TableView::create({ 0, 0, 320, 480 });
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->layoutIfNeeded();
    for (auto _ : state)
        table->reloadData();
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
}
BENCHMARK(BM_ReloadTenThousandRows);

} // namespace

BENCHMARK_MAIN();
