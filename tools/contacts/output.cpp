// Writing exports to standard output, to files under a temporary name, into
// devices and FIFOs in place, and folders of cards all or none.
#include "contacts/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace nv::contacts {

namespace {

// Gathers text in a buffer and writes it to descriptor 1 or to a new temporary file beside the
// target. Finish flushes, syncs if asked, closes and renames, in that order, and an output
// destroyed before that unlinks its temporary file. An empty path_ marks standard output, which is
// neither closed nor renamed. Failure reads errno, so no other system call may come between the
// failed one and it.
std::runtime_error Failure(const std::string& what, const std::string& path) {
    return std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(errno));
}

// Writes all of data to fd; false with errno on failure.
bool WriteAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What a path that is neither a file nor a device or FIFO is, for the refusal.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

}  // namespace

Output::Output() { buffer_.reserve(kFlushAt + 4096); }

Output::Output(std::string path) : path_(std::move(path)), target_(path_) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
            throw std::runtime_error("cannot write " + path_ + ": it is " + KindOf(st.st_mode) +
                                     "; give a file, a new name or a device");
        // A device or FIFO is written into as it is; the type is asked again
        // of what was opened, in case the path changed in between.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throw Failure("write", path_);
        if (::fstat(fd_, &st) != 0 || (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
            throw std::runtime_error("cannot write " + path_ + ": it changed while it was opened");
        }
        inPlace_ = true;
        return;
    }
    // A link to a file: the file it leads to takes the export, the link stays.
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(path_.c_str(), real)) target_ = real;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_ = target_ + ".tmp-" + std::to_string(random() % 1000000);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) throw Failure("write", path_);
}

Output::~Output() {
    if (path_.empty()) return;
    if (fd_ >= 0) ::close(fd_);
    if (!finished_ && !inPlace_) ::unlink(temp_.c_str());
}

void Output::Flush() {
    if (!WriteAll(fd_, buffer_)) {
        const std::runtime_error e =
            Failure("write", path_.empty() ? std::string("the standard output") : path_);
        // A file written in place keeps what reached it; a temporary file goes.
        if (!inPlace_ || written_ == 0) throw e;
        throw std::runtime_error(std::string(e.what()) + "; the first " + std::to_string(written_) +
                                 " bytes of the export had reached it");
    }
    written_ += buffer_.size();
    buffer_.clear();
}

void Output::Finish() {
    Flush();
    if (path_.empty()) return;
    if (!inPlace_ && ::fsync(fd_) != 0) throw Failure("write", path_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw Failure("write", path_);
    if (inPlace_) return;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw Failure("write", path_);
    finished_ = true;
}

CardFolder::CardFolder(std::string dir) : dir_(std::move(dir)) {
    std::random_device random;
    tag_ = ".tmp-" + std::to_string(random() % 1000000);
    if (::mkdir(dir_.c_str(), 0700) == 0) return;
    struct stat st {};
    if (errno == EEXIST && ::stat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw Failure("make the folder", dir_);
}

CardFolder::~CardFolder() {
    for (std::size_t at = namedTo_; at < names_.size(); at = names_.find('\0', at) + 1)
        ::unlink(Temp(names_.c_str() + at).c_str());
}

void CardFolder::Add(const std::string& name, const std::string& text) {
    const std::string temp = Temp(name);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Failure("write", dir_ + "/" + name);
    names_.append(name).push_back('\0');  // from here on removed unless named
    ++count_;
    const bool written = WriteAll(fd, text);
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        if (!written) errno = error;
        throw Failure("write", dir_ + "/" + name);
    }
}

void CardFolder::Name() {
    // One sync of the folder's file system makes every card durable before
    // the first takes its name.
    const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw Failure("write", dir_);
    if (::syncfs(dir) != 0) {
        const int error = errno;
        ::close(dir);
        errno = error;
        throw Failure("write", dir_);
    }
    for (std::size_t named = 0; namedTo_ < names_.size(); ++named) {
        const char* name = names_.c_str() + namedTo_;
        const std::string path = dir_ + "/" + name;
        if (::rename(Temp(name).c_str(), path.c_str()) != 0) {
            const std::runtime_error e = Failure("name", path);
            ::close(dir);
            throw PartlyWritten(std::string(e.what()) + "; " + std::to_string(named) + " of " +
                                std::to_string(count_) +
                                " cards had taken their names, the others were not written");
        }
        namedTo_ = names_.find('\0', namedTo_) + 1;
    }
    const bool synced = ::fsync(dir) == 0;
    const int error = errno;
    ::close(dir);
    if (!synced)
        throw PartlyWritten("cannot write " + dir_ + ": " + std::strerror(error) +
                            "; the cards are written, the folder may not keep their names");
}

bool ProgressLine::Due() const {
    return shown_ &&
           (!drawn_ || std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(250));
}

void ProgressLine::Show(const std::string& text) {
    if (!Due()) return;
    last_ = std::chrono::steady_clock::now();
    const std::string line = "\r" + text + "\x1b[K";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (!drawn_) return;
    (void)!::write(STDERR_FILENO, "\r\x1b[K", 4);
    drawn_ = false;
}

}  // namespace nv::contacts
