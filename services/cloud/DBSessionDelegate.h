#pragma once

#include <string>

class DBSession;

// Told when a request of a linked user is refused with HTTP 401 (the user's tokens are no
// longer valid). Main thread.
class DBSessionDelegate {
public:
    virtual ~DBSessionDelegate() = default;
    virtual void sessionDidReceiveAuthorizationFailure(DBSession& session, const std::string& userId) = 0;
};
