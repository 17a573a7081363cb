#pragma once

#include <coredata/FetchRequest.h>
#include <coredata/FetchedResultsController.h>

#include <functional>
#include <memory>
#include <string>

namespace ui {
class ViewController;
}

// The lists that show a fetched-results controller's objects (the transactions, the recurring
// rules, the categories, the accounts) make and read their controller one way: a missing
// controller (no store to read) and a section the table asks for that the controller no longer
// has both read as empty, so a table's callbacks never index past the controller. Main thread.
class FetchedList {
public:
    FetchedList() = delete;

    // The controller of `list` (a screen that is its delegate too), kept in `slot`: made on the
    // first call that finds the main context, over the request that `request` builds then, in
    // sections by `sectionNameKeyPath`. Null while there is no store to read; a later call tries
    // again.
    static const std::shared_ptr<cd::FetchedResultsController>& controller(std::shared_ptr<cd::FetchedResultsController>& slot,
        ui::ViewController& list, const std::function<cd::FetchRequest()>& request, const std::string& sectionNameKeyPath = {});

    // Fetches again; a failed fetch is logged, and the list shows what the controller then holds.
    static void performFetch(cd::FetchedResultsController* controller);

    [[nodiscard]] static int numberOfSections(const cd::FetchedResultsController* controller);
    // Null without a controller or for a section it does not have.
    [[nodiscard]] static const cd::FetchedResultsController::SectionInfo* section(const cd::FetchedResultsController* controller,
        int section);
    [[nodiscard]] static int numberOfRowsInSection(const cd::FetchedResultsController* controller, int section);
};
