/*
 * Judges reachability in two independent ways: by opening a TCP connection to a host, or by
 * interpreting a word of platform flags. An object holds just a host and a port and caches no
 * result, so each query probes anew and blocks its caller while the name resolves and the
 * connections are tried. An object built without a host stands for the internet in general and
 * answers without touching the network.
 */
#include <telemetry/TFReachability.h>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::shared_ptr<TFReachability> TFReachability::reachabilityWithHostName(std::string host, std::string port)
{
    return std::make_shared<TFReachability>(std::move(host), std::move(port));
}

std::shared_ptr<TFReachability> TFReachability::reachabilityForInternetConnection()
{
    return std::make_shared<TFReachability>(std::string(), std::string());
}

TFReachability::TFReachability(std::string host, std::string port)
    : m_host(std::move(host))
    , m_port(std::move(port))
{ }

TFReachability::Status TFReachability::status() const
{
    if (m_host.empty())
        return kReachableViaWiFi;
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(m_host.c_str(), m_port.c_str(), &hints, &list) != 0 || !list)
        return kNotReachable;
    Status result = kNotReachable;
    // Addresses are tried in resolver order until one accepts. Each may take up to a second, so a
    // host with three silent addresses holds the caller for about three seconds.
    for (addrinfo* a = list; a && result == kNotReachable; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc == 0) {
            result = kReachableViaWiFi;
        } else if (errno == EINPROGRESS) {
            pollfd p { fd, POLLOUT, 0 };
            int error = 0;
            socklen_t length = sizeof error;
            // A socket also turns writable when its connection attempt fails, so SO_ERROR has to
            // read 0 before the host counts as reachable.
            if (::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                result = kReachableViaWiFi;
        }
        ::close(fd);
    }
    ::freeaddrinfo(list);
    return result;
}

TFReachability::Status TFReachability::statusForFlags(std::uint32_t flags, bool localWiFi)
{
    if (localWiFi)
        return (flags & kFlagReachable) && (flags & kFlagIsDirect) ? kReachableViaWiFi : kNotReachable;
    if (!(flags & kFlagReachable))
        return kNotReachable;
    if (flags & kFlagIsWWAN)
        return kReachableViaWWAN;
    if (!(flags & kFlagConnectionRequired))
        return kReachableViaWiFi;
    // A connection that still has to be set up counts only if it comes up by itself: reachable,
    // required and on demand (2 + 4 + 32 = 38) gives WiFi, while adding intervention required (16,
    // so 54) gives not reachable.
    if ((flags & (kFlagConnectionOnDemand | kFlagConnectionOnTraffic)) && !(flags & kFlagInterventionRequired))
        return kReachableViaWiFi;
    return kNotReachable;
}
