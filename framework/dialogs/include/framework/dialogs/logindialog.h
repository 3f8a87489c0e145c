// TLoginDialog: the login prompt "Database Login" that the session shows
// when a database takes a user name. Installed into the session by the
// program entry; each Login() builds, runs and discards its modal dialog.
#pragma once

#include "data/prompts.h"

namespace nv {

class TLoginDialog : public LoginPrompter {
public:
    static constexpr int kMaxLength = 31;

    bool Login(const std::string& databaseName, std::string& userName,
               std::string& password) override;
};

}  // namespace nv
