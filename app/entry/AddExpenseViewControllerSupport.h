#pragma once

// Label and colour helpers shared by the AddExpenseViewController files; not for other users.

#include <data/ExpenseCategory.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <uikit/Label.h>

#include <memory>
#include <string>

namespace add_expense_detail {

// A value is drawn dark, a prompt light.
inline cg::Color darkGrey() { return cg::Color::darkGrayColor(); }
inline cg::Color lightGrey() { return cg::Color::lightGrayColor(); }

inline void setLabel(ui::View* view, const std::string& text, const cg::Color& colour)
{
    if (auto* label = dynamic_cast<ui::Label*>(view)) {
        label->setText(text);
        label->setTextColor(colour);
    }
}

inline void setHidden(ui::View* view, bool hidden)
{
    if (view)
        view->setHidden(hidden);
}

inline std::string categoryText(const std::shared_ptr<ExpenseCategory>& category)
{
    if (!category)
        return ns::localized("Välj kategori");
    auto parent = category->parentCategory();
    if (!parent)
        return {};
    return parent->title().value_or("") + ": " + category->title().value_or("");
}

} // namespace add_expense_detail
