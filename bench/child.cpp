// Spawning the benchmark's child processes.
#include "child.h"

#include "measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

// Starts other programs with posix_spawn, either to collect their output until they end or to
// leave them running in the background. RunChild joins the child's standard output to a pipe,
// drains it and then reaps the child. Background keeps a process id from Start to Stop, and
// StartXvfb uses it to run an X server that reports its display number through an inherited pipe.
extern char** environ;

namespace nv::bench {

bool RunChild(const std::vector<std::string>& args, std::string* output, std::int64_t* spawnNs,
              bool quiet, long* peakKiB) {
    // The pointers borrow the strings of args, which outlive the spawn; execution needs the
    // closing null.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Only as its output: a server the child leaves running must not keep
    // the pipe open.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (spawnNs) *spawnNs = MonotonicNs();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the reading starts, or read would never
    // see the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[4096];
    // Drained before the wait: a child with more output than the pipe holds would block in write
    // and never exit.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        output->append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (peakKiB) *peakKiB = usage.ru_maxrss;
    // A child ended by a signal counts as failed, just like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Background::Start(const std::vector<std::string>& args, int keepFd) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    (void)keepFd;  // inherited: opened without close-on-exec
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
}

void Background::Stop() {
    // Makes a second Stop, such as the destructor's, do nothing; kill with pid 0 would signal this
    // process's own group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the process, so that it is gone and leaves no zombie when Stop returns.
    waitpid(pid_, &status, 0);
    pid_ = 0;
}

std::string StartXvfb(Background* server) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return {};
    int fds[2];
    if (pipe(fds) != 0) return {};
    const bool started =
        server->Start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                      fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (started && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// A password nobody knows: 32 hex digits from the system's random source.
std::string FreshPassword() {
    unsigned char bytes[16] = {};
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    const bool read = f && std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
    if (f) std::fclose(f);
    if (!read) throw std::runtime_error("cannot read /dev/urandom for the server's password");
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace nv::bench
