// Running this program again as a child process (no shell) and collecting
// what it prints: each size and each window start is measured in a process
// of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nv::bench {

// Spawns the executable args[0] with args; *spawnNs is the
// shared clock just before the spawn. False when the child could not be
// started or did not exit with code 0. quiet sends its error output (the
// platform's chatter) to /dev/null.
// *peakKiB, when given, is the child's own peak resident memory.
bool RunChild(const std::vector<std::string>& args, std::string* output,
              std::int64_t* spawnNs = nullptr, bool quiet = false, long* peakKiB = nullptr);

// A process left running (an X server) until Stop or the destructor.
class Background {
public:
    // Starts args; false when it cannot be started.
    bool Start(const std::vector<std::string>& args, int keepFd = -1);
    void Stop();
    ~Background() { Stop(); }

private:
    int pid_ = 0;
};

// Starts Xvfb on a free display; the display name (":N"), or empty when
// there is no Xvfb.
std::string StartXvfb(Background* server);

// A password nobody knows, for a throwaway server the benchmark starts:
// 32 hex digits from the system's random source.
std::string FreshPassword();

}  // namespace nv::bench
