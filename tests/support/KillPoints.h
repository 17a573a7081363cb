#pragma once

// Kills at chosen points of work on store files, for crash tests. The work runs in a child
// process that counts its steps: every file step the store code announces (cd::fileStep: renames,
// links, removals), every sync SQLite makes through its file layer (the ends of its transactions)
// and, when asked, every write, truncation and removal as well. The child ends with SIGKILL just before the step numbered `killAt` (1 = the
// first), as a kill -9 from outside would end it, leaving the files exactly as they are at that moment.
//
// Header only: the tests that include it link coredata and sqlite3.

#include <coredata/FileSteps.h>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace support {

namespace killpoints_detail {

inline int s_steps = 0;
inline int s_killAt = 0;
inline bool s_countWrites = true;
inline sqlite3_vfs* s_real = nullptr;
inline sqlite3_vfs s_vfs {};
inline sqlite3_io_methods s_io {};

inline void step()
{
    if (++s_steps == s_killAt)
        ::kill(::getpid(), SIGKILL);
}

inline void writeStep()
{
    if (s_countWrites)
        step();
}

struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

inline sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

inline int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<File*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    int rc = s_real->xOpen(s_real, name, shim->real, flags, outFlags);
    shim->base.pMethods = shim->real->pMethods ? &s_io : nullptr;
    return rc;
}

inline void install()
{
    s_real = sqlite3_vfs_find(nullptr);
    s_vfs = *s_real;
    s_vfs.zName = "killpoints";
    s_vfs.szOsFile = static_cast<int>(sizeof(File)) + s_real->szOsFile;
    s_vfs.xOpen = open;
    s_vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
        writeStep();
        return s_real->xDelete(s_real, name, syncDir);
    };
    s_io.iVersion = 3;
    s_io.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
    s_io.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); };
    s_io.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        writeStep();
        return real(f)->pMethods->xWrite(real(f), b, n, o);
    };
    s_io.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        writeStep();
        return real(f)->pMethods->xTruncate(real(f), size);
    };
    s_io.xSync = [](sqlite3_file* f, int flags) {
        step();
        return real(f)->pMethods->xSync(real(f), flags);
    };
    s_io.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
    s_io.xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
    s_io.xUnlock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
    s_io.xCheckReservedLock = [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); };
    s_io.xFileControl = [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); };
    s_io.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    s_io.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
    s_io.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    };
    s_io.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); };
    s_io.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    s_io.xShmUnmap = [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); };
    s_io.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return real(f)->pMethods->xFetch(real(f), o, n, out); };
    s_io.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); };
    sqlite3_vfs_register(&s_vfs, 1);
    cd::setFileStepObserver([](const char*) { step(); });
}

} // namespace killpoints_detail

struct KillPointRun {
    bool killed { false };
    // The steps the child took when it finished on its own; 0 when it was killed.
    int steps { 0 };
    // The child's exit status when it finished on its own.
    int exitStatus { 0 };
};

// Runs `work` in a child process, killed just before step `killAt` (0: never). `work` returns the
// child's exit status (0 for success).
inline KillPointRun runKilledAt(int killAt, const std::function<int()>& work, bool countWrites = true)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return { false, 0, -1 };
    pid_t child = ::fork();
    if (child < 0)
        return { false, 0, -1 };
    if (child == 0) {
        ::close(fds[0]);
        killpoints_detail::s_killAt = killAt;
        killpoints_detail::s_countWrites = countWrites;
        killpoints_detail::install();
        int status = work();
        int steps = killpoints_detail::s_steps;
        if (::write(fds[1], &steps, sizeof steps) != static_cast<ssize_t>(sizeof steps))
            ::_exit(125);
        ::_exit(status);
    }
    ::close(fds[1]);
    KillPointRun run;
    if (::read(fds[0], &run.steps, sizeof run.steps) != static_cast<ssize_t>(sizeof run.steps))
        run.steps = 0;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The steps at which to kill a piece of work that takes `total` steps: every one of them when
// there are at most `most`, otherwise `most` of them spread evenly, the first and last included.
inline std::vector<int> killPoints(int total, int most)
{
    std::vector<int> points;
    if (total <= most) {
        for (int at = 1; at <= total; ++at)
            points.push_back(at);
        return points;
    }
    for (int i = 0; i < most; ++i)
        points.push_back(1 + static_cast<int>(static_cast<long>(total - 1) * i / (most - 1)));
    return points;
}

} // namespace support
