#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <foundation/Error.h>

namespace host {

// One running application per home folder, and the way a second start hands its request to
// the first: the first instance (the primary) holds a lock file and listens on a Unix-domain
// socket (both in the home's tmp folder; the socket falls back to $XDG_RUNTIME_DIR or /tmp
// when the path would be too long for a socket address). A later `ulvenka` finds the lock
// taken, connects and sends one line:
//
//   open-url <URL>\n      deliver the URL to the application
//   activate\n            bring the running window forward
//
// and the primary answers "ok\n" once the request is queued on its main loop (or
// "error <reason>\n"). The listening thread never touches the application: it posts the
// request to the main run loop, where the handler runs, and then calls the wake function so
// that a host blocked on its window's events looks at the loop at once.
//
// The lock is the truth about who runs (a socket file left by a crash is removed by the next
// primary); the socket is made 0600 so that only this user can talk to it.
class InstanceChannel {
public:
    // Runs on the main thread for each accepted request.
    using Handler = std::function<void(const std::string& command, const std::string& argument)>;

    // Becomes the primary instance of the current home (ns::homeDirectory()). Returns null when
    // another instance holds the lock; an error when the lock or the socket cannot be made.
    [[nodiscard]] static ns::Result<std::unique_ptr<InstanceChannel>> becomePrimary(Handler handler, std::function<void()> wake = {});

    enum class SendOutcome { Delivered, NoInstance, Refused };
    // Sends one request to the primary of the current home. Waits (bounded, a few seconds) for
    // a primary that holds the lock but does not listen yet. NoInstance: nobody holds the lock.
    [[nodiscard]] static SendOutcome send(const std::string& command, const std::string& argument = {}, std::string* reason = nullptr);

    // Where the socket and the lock of the current home are.
    [[nodiscard]] static std::string socketPath();
    [[nodiscard]] static std::string lockPath();

    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
    // Stops listening, removes the socket and releases the lock.
    ~InstanceChannel();

    struct Private { };
    InstanceChannel(Private, int lockFd, int listenFd, std::string socketPath, Handler handler, std::function<void()> wake);

private:
    void listen();
    void serve(int fd);

    int m_lockFd { -1 };
    int m_listenFd { -1 };
    int m_stopPipe[2] { -1, -1 };
    std::string m_socketPath;
    std::shared_ptr<Handler> m_handler;
    std::function<void()> m_wake;
    std::thread m_thread;
};

} // namespace host
