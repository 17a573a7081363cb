/*
 * Wraps a change to the main context in one change scope, saves it, and logs and shows an alert if
 * the save fails.
 */
#include "SaveFailure.h"

#include <coredata/ChangeScope.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <foundation/Bundle.h>
#include <uikit/AlertView.h>

void reportFailedSave()
{
    ui::AlertView::create(ns::localized("Fel!"), ns::localized("Ändringen kunde inte sparas."), {}, ns::localized("Ok"))->show();
}

bool saveUserDrivenChange(bool& userDriven, const std::function<bool()>& change)
{
    auto context = DataAccess::getManagedObjectContext(true);
    if (!context)
        return false;
    cd::ChangeScope operation(context);
    if (!change())
        return true;
    userDriven = true;
    auto saved = operation.save();
    // Cleared before the result is checked, so that a failed save does not leave the list ignoring
    // later changes.
    userDriven = false;
    if (!saved.ok()) {
        CommonTools::logError(saved.error());
        reportFailedSave();
        return false;
    }
    return true;
}
