#pragma once

// A save of the main context that did not go through must not pass as done: its changes are
// thrown away (they would otherwise be committed unseen by the next save of anything) and the
// user is told. The caller then shows what is stored. Main thread.
void rollBackAndReportFailedSave();
