#pragma once

// Work that creates, checks or replaces store files announces each step that changes the files
// on disk (a rename, a link, a removal, the end of a copy) just before it happens. Crash tests
// install an observer that ends the process at one chosen step, to show that every state a kill
// can leave behind opens as the old store or the new one. No observer is installed otherwise,
// and a step then costs one atomic load.

namespace cd {

using FileStepObserver = void (*)(const char* step);

void setFileStepObserver(FileStepObserver observer);
void fileStep(const char* step);

} // namespace cd
