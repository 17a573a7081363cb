/*
 * Creates a list's fetched-results controller on demand and answers the table's questions about
 * sections and rows from it. The caller owns the slot that keeps the controller. Filling the slot
 * does not fetch, so performFetch has to run before there are objects to count.
 */
#include "FetchedList.h"

#include <data/DataAccess.h>
#include <foundation/Log.h>
#include <uikit/ViewController.h>

const std::shared_ptr<cd::FetchedResultsController>& FetchedList::controller(std::shared_ptr<cd::FetchedResultsController>& slot,
    ui::ViewController& list, const std::function<cd::FetchRequest()>& request, const std::string& sectionNameKeyPath)
{
    if (slot)
        return slot;
    auto context = DataAccess::getManagedObjectContext(true);
    if (!context)
        return slot;
    slot = cd::FetchedResultsController::create(request(), std::move(context), sectionNameKeyPath);
    // For a list that does not implement the delegate interface the cast gives null, and the
    // controller is left without a delegate.
    slot->setDelegate(std::dynamic_pointer_cast<cd::FetchedResultsControllerDelegate>(list.sharedFromThis()));
    return slot;
}

void FetchedList::performFetch(cd::FetchedResultsController* controller)
{
    if (!controller)
        return;
    if (auto status = controller->performFetch(); !status.ok())
        ns::logMessage("Unresolved error " + status.error().localizedDescription());
}

int FetchedList::numberOfSections(const cd::FetchedResultsController* controller)
{
    return controller ? static_cast<int>(controller->sections().size()) : 0;
}

const cd::FetchedResultsController::SectionInfo* FetchedList::section(const cd::FetchedResultsController* controller, int section)
{
    if (!controller || section < 0 || static_cast<std::size_t>(section) >= controller->sections().size())
        return nullptr;
    // The pointer reaches into the controller's own sections, so use it at once and do not keep it
    // across a fetch.
    return &controller->sections()[static_cast<std::size_t>(section)];
}

int FetchedList::numberOfRowsInSection(const cd::FetchedResultsController* controller, int section)
{
    const auto* info = FetchedList::section(controller, section);
    return info ? static_cast<int>(info->numberOfObjects) : 0;
}
