#pragma once

#include <data/CommonTools.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>
#include <string>
#include <vector>

// The import screen: the ".xml" files of Documents (any letter case) with their sizes in whole
// kilobytes of 1000 bytes, read once when the view loads. A tap hands the file to ImportTools,
// which parses it on a thread of its own and changes nothing. Pushed by the settings screen.
// Main thread.
class ImportViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    [[nodiscard]] static std::shared_ptr<ImportViewController> create();
    ImportViewController() = default;
    ~ImportViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

    // "%d kb": the size divided by 1000, the fraction dropped.
    [[nodiscard]] static std::string sizeText(std::uint64_t bytes);

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_arrFiles.size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    [[nodiscard]] const std::shared_ptr<ui::TableView>& importTable() const { return m_importTable; }

private:
    std::shared_ptr<ui::TableView> m_importTable;
    std::vector<CommonTools::ImportableFile> m_arrFiles;
};
