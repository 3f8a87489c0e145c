// TPasswordDialog: the dialog "Enter password" that the session shows when
// the engine finds the rights insufficient to open a table. It adds and
// removes the session's table passwords. Installed into the session by the
// program entry; each AskPassword() builds, runs and discards its dialog.
#pragma once

#include "data/prompts.h"

namespace nv {

class TPasswordDialog : public PasswordPrompter {
public:
    bool AskPassword(TSession& session) override;
};

}  // namespace nv
