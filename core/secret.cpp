// Asking and reading secrets for the command-line programs.
#include "core/secret.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// The terminal's settings while echo is off, for a signal that ends the
// program mid-prompt: the terminal gets its echo back before it dies.
int g_tty = -1;
termios g_saved{};
struct sigaction g_oldInt {
}, g_oldTerm{}, g_oldHup{};

void RestoreAndDie(int sig) {
    if (g_tty >= 0) ::tcsetattr(g_tty, TCSAFLUSH, &g_saved);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

bool AskSecretOnTerminal(const std::string& prompt, std::string* secret) {
    // The terminal itself, not standard input: that may be the data.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return false;
    termios old{};
    bool quiet = ::tcgetattr(tty, &old) == 0;
    if (quiet) {
        g_tty = tty;
        g_saved = old;
        struct sigaction restore {};
        restore.sa_handler = RestoreAndDie;
        ::sigaction(SIGINT, &restore, &g_oldInt);
        ::sigaction(SIGTERM, &restore, &g_oldTerm);
        ::sigaction(SIGHUP, &restore, &g_oldHup);
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        quiet = ::tcsetattr(tty, TCSAFLUSH, &silent) == 0;
    }
    WriteAll(tty, prompt);
    const bool ok = ReadLine(tty, secret, nullptr);
    if (g_tty >= 0) {
        ::tcsetattr(tty, TCSAFLUSH, &old);
        ::sigaction(SIGINT, &g_oldInt, nullptr);
        ::sigaction(SIGTERM, &g_oldTerm, nullptr);
        ::sigaction(SIGHUP, &g_oldHup, nullptr);
        g_tty = -1;
    }
    if (!quiet) WriteAll(tty, "\n");
    ::close(tty);
    return ok;
}

bool ReadSecretFromFd(int fd, std::string* secret, std::string* error) {
    const bool ok = ReadLine(fd, secret, error);
    // Standard input may go on with the data after the password's line, and
    // a closed 0, 1 or 2 would be taken by the next file or socket opened.
    if (fd > STDERR_FILENO) ::close(fd);
    return ok;
}

}  // namespace nv
