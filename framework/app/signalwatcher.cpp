// TSignalWatcher: the self-pipe for SIGTERM and SIGHUP.
#include "framework/app/signalwatcher.h"

#include "framework/app/application.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace nv {

namespace {

// Carries a signal out of its handler into the Qt event loop: OnSignal writes to the pipe, the
// notifier wakes Drain, and Drain calls the application. The descriptors are global because a
// signal handler receives no object.
int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
    // Nothing but the write is safe here; errno is the interrupted code's.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TSignalWatcher::TSignalWatcher() {
    if (pipe(g_pipe) != 0) return;
    for (int fd : g_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher() {
    if (g_pipe[0] < 0) return;
    // The handlers go first, so that no later signal writes to a closed descriptor.
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    notifier_.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TSignalWatcher::Drain() {
    char buffer[64];
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {}
    if (Application) Application->EndFromOutside();
}

}  // namespace nv
