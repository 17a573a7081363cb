#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <foundation/BackgroundTask.h>
#include <foundation/Error.h>

namespace ui {

// The way of a message to the mail program ($ULVENKA_SENDMAIL, run as `<program> -t -oi` with
// the message on its standard input), through files of the Outbox whose names say how far it
// got, so that a quit or a kill at any moment leaves a state that the next start finishes: a
// message is handed to the program at most once, and one that may not have reached its
// recipients is told to the user.
//
// States, files of <home>/Documents/Outbox named after the message:
//   <name>.queued   written whole, not handed over yet. The next start hands it over.
//   <name>.sending  claimed: renamed so, durably, before the program is started, by whoever holds
//                   the lock on the file (flock). A wrapper shell, in a process group of its own,
//                   has the file as its standard input (so it and the program hold the lock while
//                   they run, past our quit if need be), runs the program and files the message by
//                   its exit status. Unlocked, its holder ended before filing it (a kill), or the
//                   program was ended by a signal: it may have been sent, so it is never handed
//                   over again, and the user is told.
//   <name>.failed   the program refused it or could not be started, and nobody has told the user.
//   <name>.eml      the user's own: written for their mail program (no program set), or told of.
//   Sent/<name>.eml the program took it (exit status 0).
// The program is never killed: it is the system's, and what it took goes out whatever this
// process does. A quit ends the wait for it (the wrapper files the message) and keeps a message
// that was not handed over yet queued.
//
// Background work: deliver() blocks and belongs in a background task; resume() is called on the
// main thread at launch.
class MailOutbox {
public:
    enum class Outcome {
        Sent,
        Failed,
        // Handed over, and its holder ended before filing it, or the program was ended by a
        // signal: it may have been sent.
        Unknown,
        // Not this call's to finish: the token was cancelled (the quit), so the message stays
        // queued or the program has it and the wrapper files it; or another claimant has it.
        Stopped,
    };
    struct Delivery {
        Outcome outcome;
        // Why, for Failed and Unknown, and for Stopped when another claimant has it.
        std::string detail;
    };

    // The Outbox folder (made on use).
    [[nodiscard]] static std::string folder();
    // $ULVENKA_SENDMAIL, when set.
    [[nodiscard]] static std::optional<std::string> program();

    // Writes a message to be handed to the program as <name>.queued, whole or not at all (0600).
    // Returns its path.
    [[nodiscard]] static ns::Result<std::string> enqueue(const std::string& name, std::string_view message);
    // Hands the queued message <name> to `program` and waits until it has ended. Blocks: work of a
    // background task.
    [[nodiscard]] static Delivery deliver(const std::string& name, const std::string& program, const ns::BackgroundTask::Token& token);
    // A message the user has now been told of (failed, unknown, or never handed over for want of
    // a program) becomes theirs: <name>.eml.
    static void handToTheUser(const std::string& name);

    // The start's part, on the main thread: what an earlier run left in the Outbox (listed now,
    // before a composer of this run can add to it) is finished in the background task
    // "ulvenka.outbox": queued messages are handed over, each once; those the program still has
    // are waited for. The user is told, in one alert, of every message that failed, may have been
    // sent, or waits without a program to send it; each then becomes theirs.
    static void resume();
    // Has resume() called at every launch of the application (its did-finish-launching
    // notification), from now on; once is enough. The program's application factory calls it.
    static void resumeAtEveryLaunch();

    // Called just before each step that changes the Outbox or hands a message over, and as a wait
    // begins for a program that has a message ("wait"), with the step's name. For crash tests;
    // none is set otherwise.
    using StepObserver = void (*)(const char* step);
    static void setStepObserver(StepObserver observer);
};

} // namespace ui
