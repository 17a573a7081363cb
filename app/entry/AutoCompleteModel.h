#pragma once

#include <coredata/ObjectID.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Timer.h>
#include <uikit/TableView.h>

#include <memory>
#include <string>
#include <vector>

class Expense;

class AutoCompleteDelegate {
public:
    virtual ~AutoCompleteDelegate() = default;
    virtual void autoCompleteSearchCompleted(bool /*found*/) { }
    virtual void autoCompleteSelectedObject(const cd::ObjectID& /*objectID*/) { }
};

// Suggests earlier transactions whose description begins with the typed text, most frequent
// first. Debounces typing by 0.4 s, searches in a background task (the newest search wins) with a
// worker context of its own, and hands only object IDs back to the main thread, where they become objects of the main
// context. Data source and delegate of the form's suggestion table. Main thread, except the
// search itself. The delegate is not owned.
class AutoCompleteModel : public std::enable_shared_from_this<AutoCompleteModel>,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate {
public:
    static constexpr double kGraceSeconds = 0.4;

    [[nodiscard]] static std::shared_ptr<AutoCompleteModel> init();
    AutoCompleteModel();
    ~AutoCompleteModel() override;

    void setSearchString(const std::string& text);
    [[nodiscard]] const std::string& searchString() const { return m_searchString; }
    void setDelegate(AutoCompleteDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] const std::vector<std::shared_ptr<Expense>>& searchResult() const { return m_searchResult; }
    // How many searches were started (each debounce that fired with a text).
    [[nodiscard]] int searchesStarted() const { return m_searchesStarted; }

    void runSearch();
    void searchCompleted(const std::vector<cd::ObjectID>& objectIDs);

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_searchResult.size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 30; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    std::string m_searchString;
    ns::TaskSlot<AutoCompleteModel> m_search;
    ns::ScopedTimer m_graceTimer;
    std::vector<std::shared_ptr<Expense>> m_searchResult;
    AutoCompleteDelegate* m_delegate { nullptr };
    int m_searchesStarted { 0 };
};
