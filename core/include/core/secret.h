// Secrets a person types for a command-line program: the password asked on
// the terminal without echo, or read from a file descriptor that a caller
// opened for it (wiped afterwards with WipeSecret of core/text.h). Never
// from the command line or the environment.
#pragma once

#include "core/text.h"

#include <string>

namespace nv {

// Asks on the controlling terminal (prompt on it, echo off, one line read);
// false when the process has no terminal to ask on.
bool AskSecretOnTerminal(const std::string& prompt, std::string* secret);

// Reads the secret from fd up to its first line break or its end, one byte
// at a time so that what follows the line stays unread, and closes fd
// unless it is standard input, output or error. False with a reason when
// fd cannot be read.
bool ReadSecretFromFd(int fd, std::string* secret, std::string* error);

}  // namespace nv
