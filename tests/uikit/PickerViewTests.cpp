#include <uikit/PickerView.h>

#include <string>
#include <vector>

#include <uikit/EventInjector.h>
#include <uikit/Label.h>

#include "TablesTestSupport.h"

namespace {

using ui::PickerView;

class Wheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    std::vector<int> rows { 30, 5 };
    std::vector<std::string> log;
    bool customViews { false };
    int viewsMade { 0 };
    int reused { 0 };

    int numberOfComponentsInPickerView(PickerView&) override { return static_cast<int>(rows.size()); }
    int pickerViewNumberOfRowsInComponent(PickerView&, int component) override { return rows[static_cast<std::size_t>(component)]; }
    std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, int row, int component) override
    {
        return (component == 0 ? "Rad " : "Val ") + std::to_string(row);
    }
    std::shared_ptr<ui::View> pickerViewViewForRowForComponentReusingView(PickerView& picker, int row, int component,
        std::shared_ptr<ui::View> reusing) override
    {
        if (!customViews)
            return nullptr;
        auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
        if (label) {
            ++reused;
        } else {
            ++viewsMade;
            cg::Size size = picker.rowSizeForComponent(component);
            label = ui::Label::create({ 10, 0, size.width - 20, size.height });
        }
        label->setText("#" + std::to_string(row));
        return label;
    }
    std::optional<double> pickerViewWidthForComponent(PickerView&, int component) override
    {
        return component == 0 ? 180.0 : 100.0;
    }
    void pickerViewDidSelectRowInComponent(PickerView&, int row, int component) override
    {
        log.push_back(std::to_string(row) + " in " + std::to_string(component));
    }
};

class PickerViewTest : public tables_test::TablesTest {
protected:
    void SetUp() override
    {
        tables_test::TablesTest::SetUp();
        picker = PickerView::create({ 0, 100, 0, 0 });
        picker->setShowsSelectionIndicator(true);
    }
    void TearDown() override
    {
        picker->setDataSource(nullptr);
        picker->setDelegate(nullptr);
        tables_test::TablesTest::TearDown();
    }
    void show()
    {
        picker->setDataSource(&wheels);
        picker->setDelegate(&wheels);
        window->addSubview(picker);
        picker->layoutIfNeeded();
    }
    // The centre of a component's row `offset` rows below the bar, in window points.
    cg::Point rowPoint(int component, int offset) const
    {
        cg::Rect wheel = picker->frameOfComponent(component);
        return { wheel.origin.x + wheel.size.width / 2, 100 + PickerView::kHeight / 2 + offset * PickerView::kDefaultRowHeight };
    }
    bool restsOnRow(int component) const
    {
        return picker->selectedRowInComponent(component) >= 0;
    }

    Wheels wheels;
    std::shared_ptr<PickerView> picker;
};

TEST_F(PickerViewTest, StandardSizeWidthsAndRowSizes)
{
    show();
    EXPECT_EQ(picker->frame(), (cg::Rect { 0, 100, 320, 216 }));
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->rowSizeForComponent(0), (cg::Size { 180, 44 }));
    // Components stand side by side, centred, 5 points apart.
    EXPECT_EQ(picker->frameOfComponent(0).origin.x, 18);
    EXPECT_EQ(picker->frameOfComponent(1).origin.x, 203);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    auto label = std::dynamic_pointer_cast<ui::Label>(picker->viewForRowForComponent(1, 0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Rad 1");
    EXPECT_EQ(picker->viewForRowForComponent(20, 0), nullptr) << "rows out of sight have no view";
}

TEST_F(PickerViewTest, DraggedWheelSettlesOnARowAndReportsOnce)
{
    show();
    cg::Point start = rowPoint(0, 0);
    struct Case {
        const char* name;
        double distance;
        double seconds;
        int atLeast;
    };
    for (auto [name, distance, seconds, atLeast] : { Case { "slow", 100, 1.0, 2 }, Case { "fling", 160, 0.1, 5 } }) {
        SCOPED_TRACE(name);
        wheels.log.clear();
        int before = picker->selectedRowInComponent(0);
        ui::EventInjector::drag(start, { start.x, start.y - distance }, seconds);
        ui::EventInjector::wait(3); // wheels move on the scroll view's timer
        int row = picker->selectedRowInComponent(0);
        EXPECT_GE(row - before, atLeast);
        ASSERT_EQ(wheels.log.size(), 1u);
        EXPECT_EQ(wheels.log[0], std::to_string(row) + " in 0");
        // At rest the row stands exactly under the bar.
        auto view = picker->viewForRowForComponent(row, 0);
        ASSERT_TRUE(view);
        cg::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        EXPECT_NEAR(inWindow.origin.y + inWindow.size.height / 2, start.y, 0.01);
        EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    }
    // A drag past the end springs back to the last row.
    wheels.log.clear();
    ui::EventInjector::drag(start, { start.x, start.y - 400 }, 0.05);
    ui::EventInjector::drag(start, { start.x, start.y - 400 }, 0.05);
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_EQ(picker->selectedRowInComponent(0), 29);
    EXPECT_FALSE(wheels.log.empty());
    EXPECT_EQ(wheels.log.back(), "29 in 0");
}

TEST_F(PickerViewTest, TapTurnsTheWheelToTheRowAndCodeSelectionTellsNobody)
{
    show();
    ui::EventInjector::tap(rowPoint(1, 1));
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    EXPECT_EQ(wheels.log, (std::vector<std::string> { "1 in 1" }));

    wheels.log.clear();
    picker->selectRow(4, 1, true);
    EXPECT_EQ(picker->selectedRowInComponent(1), 4);
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    picker->selectRow(99, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 29);
    EXPECT_TRUE(wheels.log.empty());
    // A tap on the row already under the bar changes nothing and reports nothing.
    ui::EventInjector::tap(rowPoint(1, 0));
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_TRUE(wheels.log.empty());
}

TEST_F(PickerViewTest, ReloadKeepsTheSelectionWithinTheRowsAndEmptyWheelsSelectNothing)
{
    show();
    picker->selectRow(4, 1, false);
    wheels.rows[1] = 3;
    picker->reloadComponent(1);
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 3);
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    wheels.rows[1] = 0;
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRowInComponent(1), -1);
    EXPECT_EQ(picker->selectedRowInComponent(7), -1);
    wheels.rows = { 12, 3, 1 };
    picker->reloadAllComponents();
    EXPECT_EQ(picker->numberOfComponents(), 3);
}

TEST_F(PickerViewTest, DelegateViewsAreReusedWhileSpinning)
{
    wheels.customViews = true;
    wheels.rows = { 1000, 5 };
    show();
    int madeAtStart = wheels.viewsMade;
    cg::Point start = rowPoint(0, 0);
    for (int i = 0; i < 5; ++i)
        ui::EventInjector::drag(start, { start.x, start.y - 150 }, 0.1);
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_GT(picker->selectedRowInComponent(0), 20);
    EXPECT_GT(wheels.reused, 20);
    EXPECT_LE(wheels.viewsMade, madeAtStart + 8);
    int row = picker->selectedRowInComponent(0);
    auto label = std::dynamic_pointer_cast<ui::Label>(picker->viewForRowForComponent(row, 0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "#" + std::to_string(row));
}

TEST_F(PickerViewTest, DrawsTheWheels)
{
    show();
    picker->selectRow(3, 0, false);
    picker->selectRow(2, 1, false);
    tables_test::expectMatchesReference(*tables_test::renderView(*picker), "picker");
}

} // namespace
