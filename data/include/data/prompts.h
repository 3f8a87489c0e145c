// The two questions the data layer may ask the user: the login prompt when a
// database takes a user name, and the table-password dialog when the engine
// answers "insufficient rights". The window layer installs the real dialogs;
// tests install scripted answers. Not owned by the session.
#pragma once

#include <string>

namespace nv {

class TSession;

class LoginPrompter {
public:
    virtual ~LoginPrompter() = default;
    // Shows the prompt for databaseName with userName offered; on OK returns
    // true with both texts as typed. The caller clears password after use.
    virtual bool Login(const std::string& databaseName, std::string& userName,
                       std::string& password) = 0;
};

class PasswordPrompter {
public:
    virtual ~PasswordPrompter() = default;
    // Shows the password dialog, adding and removing the session's table
    // passwords; true when confirmed.
    virtual bool AskPassword(TSession& session) = 0;
};

}  // namespace nv
