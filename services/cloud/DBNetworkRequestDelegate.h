#pragma once

// An observer of the cloud client's network activity (a spinner in a status bar, say): told
// when a request or a sign-in page load starts and stops. Main thread.
class DBNetworkRequestDelegate {
public:
    virtual ~DBNetworkRequestDelegate() = default;
    virtual void networkRequestStarted() = 0;
    virtual void networkRequestStopped() = 0;
};
