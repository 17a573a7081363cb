/*
 * Keeps one primary process per home folder and carries one-line requests to it from later starts.
 * becomePrimary() takes the file lock first, then makes the socket and hands both to a channel
 * object, whose thread loops in listen() and handles one connection at a time in serve(). send()
 * is the other end: it connects, and when that fails it probes the lock to tell a primary that is
 * still starting from none at all. Both ends work out the paths on their own, so socketPath() and
 * lockPath() must give the same result in both processes.
 */
#include <host/InstanceChannel.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <foundation/Paths.h>
#include <foundation/RunLoop.h>
#include <foundation/Thread.h>
#include <host/CommandLine.h>

namespace host {

namespace {

constexpr const char* kErrorDomain = "host.InstanceChannel";
constexpr std::size_t kMaximumMessage = 16 * 1024;
constexpr int kIOTimeoutMilliseconds = 3000;
// A primary that holds the lock may still be starting; how long a second start waits for its
// socket, in steps.
constexpr int kConnectAttempts = 60;
constexpr int kConnectPauseMilliseconds = 50;

// Code and text both come from errno at the moment of the call, so errno must still hold the
// failure being reported.
ns::Error channelError(const std::string& what) { return ns::Error::make(kErrorDomain, errno, what + ": " + std::strerror(errno)); }

std::string hexHash(const std::string& text)
{
    // FNV-1a: only needs to keep the homes of one user apart.
    std::uint64_t hash = 1469598103934665603ull;
    // Unsigned, so that bytes above 127 in a path are not sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminator; the zero padding keeps the length the same for every
    // hash.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // zero.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads until a newline, EOF, the limit or the timeout. False on error or timeout.
bool readLine(int fd, std::string& line)
{
    line.clear();
    char buffer[1024];
    while (line.size() < kMaximumMessage) {
        // The timeout applies to each wait for data, not to the whole line.
        pollfd p { fd, POLLIN, 0 };
        int ready = ::poll(&p, 1, kIOTimeoutMilliseconds);
        if (ready <= 0)
            return false;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A peer that closes without a final newline has still sent a line, unless it sent
        // nothing.
        if (n == 0)
            return !line.empty();
        line.append(buffer, static_cast<std::size_t>(n));
        if (auto newline = line.find('\n'); newline != std::string::npos) {
            // Whatever came after the newline in the same read is dropped: a connection carries
            // one line each way.
            line.resize(newline);
            return true;
        }
    }
    // The limit was reached without a newline; the message is rejected, not cut short.
    return false;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // send() may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that
        // has hung up into an error return instead of a SIGPIPE, which by default ends the
        // process.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string InstanceChannel::lockPath() { return ns::temporaryDirectory() + "/ulvenka.lock"; }

std::string InstanceChannel::socketPath()
{
    std::string preferred = ns::temporaryDirectory() + "/ulvenka.sock";
    sockaddr_un address;
    // Used here only to test the length. The fallback below is not tested; becomePrimary() and
    // send() call fillAddress() again and report a path that does not fit.
    if (fillAddress(preferred, address))
        return preferred;
    std::string folder = "/tmp";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = runtime;
    return folder + "/ulvenka-" + std::to_string(::getuid()) + "-" + hexHash(ns::homeDirectory()) + ".sock";
}

ns::Result<std::unique_ptr<InstanceChannel>> InstanceChannel::becomePrimary(Handler handler, std::function<void()> wake)
{
    std::string lock = lockPath();
    // Close-on-exec matters here: a flock belongs to the open file description, so a program
    // started from this process would otherwise inherit it and keep the lock held after the
    // primary is gone.
    int lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return channelError("cannot open " + lock);
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(lockFd);
        // A lock held elsewhere is an expected outcome, told apart from a failure by a null
        // channel.
        if (saved == EWOULDBLOCK)
            return std::unique_ptr<InstanceChannel>();
        // close() may have changed errno, and channelError() reads it.
        errno = saved;
        return channelError("cannot lock " + lock);
    }

    std::string path = socketPath();
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        ::close(lockFd);
        errno = ENAMETOOLONG;
        return channelError("cannot listen on " + path);
    }
    // Holding the lock, any socket file there is a leftover of an instance that is gone.
    ::unlink(path.c_str());
    int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        ::close(lockFd);
        return channelError("cannot make a socket");
    }
    // bind() creates the socket file with the permissions the mask leaves: 0777 without 0177 is
    // 0600. The mask belongs to the whole process, so it is put back straight after.
    mode_t previousMask = ::umask(0177);
    int bound = ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(previousMask);
    if (bound != 0 || ::listen(listenFd, 8) != 0) {
        // Built before the descriptors are closed, while errno still tells why bind or listen
        // failed.
        auto error = channelError("cannot listen on " + path);
        ::close(listenFd);
        ::close(lockFd);
        return error;
    }
    // From here the channel owns both descriptors and the socket file, and its destructor gives
    // them up.
    return std::make_unique<InstanceChannel>(Private {}, lockFd, listenFd, path, std::move(handler), std::move(wake));
}

InstanceChannel::InstanceChannel(Private, int lockFd, int listenFd, std::string socketPath, Handler handler, std::function<void()> wake)
    : m_lockFd(lockFd)
    , m_listenFd(listenFd)
    , m_socketPath(std::move(socketPath))
    , m_handler(std::make_shared<Handler>(std::move(handler)))
    , m_wake(std::move(wake))
{
    // Without a pipe both ends stay at -1, which tells listen() to poll the socket alone and the
    // destructor to stop it by shutting the socket down.
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        m_stopPipe[0] = m_stopPipe[1] = -1;
    }
    // Started last, because listen() uses the descriptors, the pipe and the handler at once.
    m_thread = ns::Thread::spawn("ulvenka.instance", [this] { listen(); });
}

InstanceChannel::~InstanceChannel()
{
    if (m_stopPipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(m_stopPipe[1], &byte, 1);
    } else {
        ::shutdown(m_listenFd, SHUT_RDWR);
    }
    // The thread must be gone before its descriptors are closed, and a connection being served is
    // finished first, so this can wait on a slow peer. The socket file is then removed while the
    // lock is still held; after the release it could already be that of the next primary.
    if (m_thread.joinable())
        m_thread.join();
    ::unlink(m_socketPath.c_str());
    ::close(m_listenFd);
    for (int fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
    }
    // Closing the descriptor releases the lock.
    ::close(m_lockFd);
}

void InstanceChannel::listen()
{
    for (;;) {
        pollfd fds[2] = { { m_listenFd, POLLIN, 0 }, { m_stopPipe[0], POLLIN, 0 } };
        int count = m_stopPipe[0] >= 0 ? 2 : 1;
        int ready = ::poll(fds, static_cast<nfds_t>(count), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before accepting, so connections still queued at the stop are not served.
        if (count == 2 && (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void InstanceChannel::serve(int fd)
{
    std::string line;
    if (!readLine(fd, line))
        return;
    std::string command = line;
    std::string argument;
    // Only the first space separates: "open-url a b" gives the command "open-url" and the argument
    // "a b".
    if (auto space = line.find(' '); space != std::string::npos) {
        command = line.substr(0, space);
        argument = line.substr(space + 1);
    }
    if (command == "open-url") {
        if (!CommandLine::isAcceptableURL(argument)) {
            writeAll(fd, "error not a URL\n");
            return;
        }
    } else if (command != "activate" || !argument.empty()) {
        writeAll(fd, "error unknown request\n");
        return;
    }
    // The handler object is shared with the task, so a task still queued when the channel
    // goes does not reach into a destroyed channel.
    ns::performOnMainThread([handler = m_handler, command, argument] {
        // The handler may be an empty function, and calling that would throw.
        if (*handler)
            (*handler)(command, argument);
    });
    // Called on the listening thread, and only after the request is posted, so that the woken loop
    // finds it in the queue.
    if (m_wake)
        m_wake();
    // Confirms that the request is queued, not that the handler has run. The request stays queued
    // even if this answer cannot be written.
    writeAll(fd, "ok\n");
}

InstanceChannel::SendOutcome InstanceChannel::send(const std::string& command, const std::string& argument, std::string* reason)
{
    auto fail = [&](SendOutcome outcome, std::string why) {
        if (reason)
            *reason = std::move(why);
        return outcome;
    };
    // One request is one line: a line break inside would make it two.
    if (command.find_first_of("\r\n") != std::string::npos || argument.find_first_of("\r\n") != std::string::npos)
        return fail(SendOutcome::Refused, "a request cannot hold a line break");
    std::string path = socketPath();
    sockaddr_un address;
    if (!fillAddress(path, address))
        return fail(SendOutcome::Refused, "socket path too long: " + path);

    // Sixty attempts with pauses of 50 ms make about three seconds of waiting. Each attempt needs
    // a new socket, as the last one was closed after its failed connect.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail(SendOutcome::Refused, std::string("cannot make a socket: ") + std::strerror(errno));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string message = argument.empty() ? command + "\n" : command + " " + argument + "\n";
            std::string answer;
            bool ok = writeAll(fd, message) && readLine(fd, answer);
            ::close(fd);
            if (!ok)
                return fail(SendOutcome::Refused, "the running instance did not answer");
            if (answer != "ok")
                return fail(SendOutcome::Refused, "the running instance answered: " + answer);
            return SendOutcome::Delivered;
        }
        // Kept because the calls that probe the lock overwrite errno.
        int connectError = errno;
        ::close(fd);
        // Nobody listening: is anybody running at all?
        int lockFd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd >= 0) {
            // Getting the lock proves that nobody holds it; closing the descriptor gives it back
            // at once.
            bool free = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
            ::close(lockFd);
            if (free)
                return fail(SendOutcome::NoInstance, "no running instance");
        }
        // No socket file yet, or a file nobody listens on, is what a starting primary looks like,
        // so only these two are worth another attempt.
        if (connectError != ENOENT && connectError != ECONNREFUSED)
            return fail(SendOutcome::Refused, std::string("cannot connect: ") + std::strerror(connectError));
        ::usleep(kConnectPauseMilliseconds * 1000);
    }
    return fail(SendOutcome::Refused, "the running instance does not listen on " + path);
}

} // namespace host
