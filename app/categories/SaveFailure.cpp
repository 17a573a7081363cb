#include "SaveFailure.h"

#include <coredata/ManagedObjectContext.h>
#include <data/DataAccess.h>
#include <foundation/Bundle.h>
#include <uikit/AlertView.h>

void rollBackAndReportFailedSave()
{
    if (auto context = DataAccess::getManagedObjectContext(true))
        context->rollback();
    ui::AlertView::create(ns::localized("Fel!"), ns::localized("Ändringen kunde inte sparas."), {}, ns::localized("Ok"))->show();
}

bool saveUserDrivenChange(bool& userDriven)
{
    auto context = DataAccess::getManagedObjectContext(true);
    if (!context)
        return false;
    userDriven = true;
    bool saved = context->save().ok();
    userDriven = false;
    if (!saved)
        rollBackAndReportFailedSave();
    return saved;
}
