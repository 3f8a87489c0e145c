// Asking and reading secrets for the command-line programs.
#include "core/secret.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nv {

namespace {

// Reads one line from fd into *out (without the line break); false on a
// read error. A secret longer than this is refused rather than cut.
constexpr std::size_t kMaxSecret = 4096;

bool ReadLine(int fd, std::string* out, std::string* error) {
    out->clear();
    out->reserve(kMaxSecret);  // no reallocation leaves a copy behind
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = std::strerror(errno);
            WipeSecret(*out);
            return false;
        }
        if (n == 0 || c == '\n') break;
        if (out->size() >= kMaxSecret) {
            if (error) *error = "longer than " + std::to_string(kMaxSecret) + " bytes";
            WipeSecret(*out);
            return false;
        }
        out->push_back(c);
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool AskSecretOnTerminal(const std::string& prompt, std::string* secret) {
    // The terminal itself, not standard input: that may be the data.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return false;
    termios old {};
    bool quiet = ::tcgetattr(tty, &old) == 0;
    if (quiet) {
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        quiet = ::tcsetattr(tty, TCSAFLUSH, &silent) == 0;
    }
    WriteAll(tty, prompt);
    const bool ok = ReadLine(tty, secret, nullptr);
    if (quiet) {
        ::tcsetattr(tty, TCSAFLUSH, &old);
    } else {
        WriteAll(tty, "\n");
    }
    ::close(tty);
    return ok;
}

bool ReadSecretFromFd(int fd, std::string* secret, std::string* error) {
    const bool ok = ReadLine(fd, secret, error);
    ::close(fd);
    return ok;
}

}  // namespace nv
