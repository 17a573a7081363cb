#pragma once

#include <functional>

// A change the store refused: the data layer has undone it already (every operation there is
// all or nothing, see DataAccess), so nothing of it stays pending for a later save to commit
// unseen. The user is told; the caller then shows what is stored. Main thread.
void reportFailedSave();

// Runs `change` (writes on objects of the main context; true when it wrote anything) as one
// operation on the main context and saves it with `userDriven` set for the length of the save, so
// that a list's own fetched-results callbacks leave alone the table that already shows the
// change. A failed save undoes exactly that change (what was pending before stays) and is
// reported as above. Returns false only when the save failed.
bool saveUserDrivenChange(bool& userDriven, const std::function<bool()>& change);
