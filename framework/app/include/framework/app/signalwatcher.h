// TSignalWatcher: turns SIGTERM and SIGHUP into a normal end of the program,
// whatever is on screen. The signal handler only writes a byte into a pipe;
// a socket notifier on the other end calls the application's EndFromOutside
// from whichever event loop runs (the main loop or a dialog's).
// One per process, owned by the program entry.
#pragma once

#include <memory>

class QSocketNotifier;

namespace nv {

class TSignalWatcher {
public:
    TSignalWatcher();
    ~TSignalWatcher();  // restores the default handlers, closes the pipe

    TSignalWatcher(const TSignalWatcher&) = delete;
    TSignalWatcher& operator=(const TSignalWatcher&) = delete;

private:
    void Drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace nv
