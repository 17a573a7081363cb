#pragma once

#include <cstdint>
#include <vector>

namespace ns {

class Error;
class HTTPURLResponse;
class URLConnection;

// What a URLConnection tells the object that started it. Every method is optional (empty by
// default) and is called on the run loop of the thread that started the connection, in this
// order: didSendBodyData (zero or more times, while a body goes out), didReceiveResponse (once,
// for the final reply after redirects), didReceiveData (zero or more chunks, in order), then
// exactly one of didFinishLoading and didFailWithError, unless the connection was cancelled,
// after which nothing is called.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;

    virtual void connectionDidReceiveResponse(URLConnection&, const HTTPURLResponse&) { }
    virtual void connectionDidReceiveData(URLConnection&, const std::vector<std::uint8_t>&) { }
    // bytesWritten since the last call, the total so far and the body's whole length.
    virtual void connectionDidSendBodyData(URLConnection&, std::int64_t /*bytesWritten*/, std::int64_t /*totalBytesWritten*/,
        std::int64_t /*totalBytesExpectedToWrite*/)
    { }
    virtual void connectionDidFinishLoading(URLConnection&) { }
    // An error of kURLErrorDomain with one of the kURLError... codes of URLConnection.h.
    virtual void connectionDidFailWithError(URLConnection&, const Error&) { }
};

} // namespace ns
