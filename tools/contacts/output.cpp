// Writing exports to standard output or to files under a temporary name.
#include "contacts/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace nv::contacts {

namespace {

std::runtime_error Failure(const std::string& what, const std::string& path) {
    return std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

Output::Output() { buffer_.reserve(kFlushAt + 4096); }

Output::Output(std::string path) : path_(std::move(path)) {
    buffer_.reserve(kFlushAt + 4096);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_ = path_ + ".tmp-" + std::to_string(random() % 1000000);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) throw Failure("write", path_);
}

Output::~Output() {
    if (path_.empty()) return;
    if (fd_ >= 0) ::close(fd_);
    if (!finished_) ::unlink(temp_.c_str());
}

void Output::Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure("write", path_.empty() ? std::string("the standard output") : path_);
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void Output::Finish(bool durable) {
    Flush();
    if (path_.empty()) return;
    if (durable && ::fsync(fd_) != 0) throw Failure("write", path_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw Failure("write", path_);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) throw Failure("write", path_);
    finished_ = true;
}

void MakeFolder(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    struct stat st {};
    if (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw Failure("make the folder", dir);
}

}  // namespace nv::contacts
