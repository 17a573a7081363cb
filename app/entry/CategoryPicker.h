#pragma once

#include <uikit/PickerView.h>
#include <uikit/View.h>

#include <memory>
#include <vector>

class ExpenseCategory;

class CategoryPickerDelegate {
public:
    virtual ~CategoryPickerDelegate() = default;
    virtual void categoryChanged() { }
    virtual void categoryCleared() { }
    // Whether categoryChanged is implemented (the picker only reports to a delegate that has it).
    [[nodiscard]] virtual bool respondsToCategoryChanged() const { return true; }
};

// Two wheels: the top-level categories (never the transfer category) and the sub-categories of
// the chosen one. The chosen category is always a sub-category. Main thread; categories are
// objects of the main context; the delegate is not owned.
class CategoryPicker : public ui::View, private ui::PickerViewDataSource, private ui::PickerViewDelegate {
public:
    static constexpr int kPickerTag = 101;

    [[nodiscard]] static std::shared_ptr<CategoryPicker> initWithFrame(const cg::Rect& frame = { 0, 0, 320, 216 });
    explicit CategoryPicker(const cg::Rect& frame);
    ~CategoryPicker() override;

    void initCategoryData();
    void reset();
    // Places the wheels on the current category; with none, on the first top-level category and
    // its first sub-category, which it then chooses and reports (opening an empty row by a tap).
    void refreshPicker();
    // Places the wheels as refreshPicker does but chooses nothing and tells nobody: the keyboard
    // passing an empty row shows where its wheels start, and only a turn chooses.
    void placeWheels();
    void getSubCategories(bool keepCurrent);

    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& currentExpenseCategory() const { return m_current; }
    void setCurrentExpenseCategory(std::shared_ptr<ExpenseCategory> category) { m_current = std::move(category); }
    [[nodiscard]] const std::vector<std::shared_ptr<ExpenseCategory>>& categories() const { return m_categories; }
    [[nodiscard]] const std::vector<std::shared_ptr<ExpenseCategory>>& subCategories() const { return m_subCategories; }
    [[nodiscard]] const std::shared_ptr<ui::PickerView>& categoryPickerView() const { return m_pickerView; }
    void setDelegate(CategoryPickerDelegate* delegate) { m_delegate = delegate; }

    // The wheel's delegate method, also the path of a user's turn.
    void pickerViewDidSelectRowInComponent(ui::PickerView& pickerView, int row, int component) override;

    [[nodiscard]] std::string className() const override { return "CategoryPicker"; }

private:
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView& pickerView, int component) override;
    std::shared_ptr<ui::View> pickerViewViewForRowForComponentReusingView(ui::PickerView& pickerView, int row, int component,
        std::shared_ptr<ui::View> reusing) override;
    [[nodiscard]] int indexOf(const std::vector<std::shared_ptr<ExpenseCategory>>& list,
        const std::shared_ptr<ExpenseCategory>& category) const;

    std::shared_ptr<ui::PickerView> m_pickerView;
    std::vector<std::shared_ptr<ExpenseCategory>> m_categories;
    std::vector<std::shared_ptr<ExpenseCategory>> m_subCategories;
    std::shared_ptr<ExpenseCategory> m_current;
    CategoryPickerDelegate* m_delegate { nullptr };
};
