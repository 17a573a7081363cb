#pragma once

// A save of the main context that did not go through must not pass as done: its changes are
// thrown away (they would otherwise be committed unseen by the next save of anything) and the
// user is told. The caller then shows what is stored. Main thread.
void rollBackAndReportFailedSave();

// Saves the main context with `userDriven` set for the length of the save, so that a list's own
// fetched-results callbacks leave alone the table that already shows the change; a failed save
// is rolled back and reported as above. Returns whether the save went through.
bool saveUserDrivenChange(bool& userDriven);
