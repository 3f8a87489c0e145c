// Owner-only files and folders for the engine's configuration and databases.
#include "privatefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nv::engine {

namespace {

// Creates and replaces files that only their owner may read or write. WritePrivateFile resolves
// links, makes the folders, fills a temporary file beside the target and renames it into place, so
// a reader finds the old text or the new one. CreatePrivateFile makes the folders too, then an
// empty file. Failures come back as an IOError with the path and the system's error text.
Status IoError(const std::string& path, int err) {
    return Status::Error(code::IOError, path + ": " + std::strerror(err));
}

// The file that path names once its symbolic links are followed (path
// itself when it is no link; the link's target when that does not exist
// yet), so that a linked file is replaced in its own folder and the link
// stays. False for a loop of links.
bool FollowLinks(const std::string& path, std::string* file) {
    std::string at = path;
    // The limit ends a loop of links; a plain chain of 40 links is refused too.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *file = at;
            return true;
        }
        // readlink cuts a long target silently and adds no terminator. The spare byte shows this:
        // for a size of 5 the buffer holds 6, and reading 6 means the link has grown since lstat.
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) {
            *file = at;  // unreadable, or changed under us: the link itself
            return true;
        }
        const std::string target(buf.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: "b.conf" read from "/etc/nv/a.conf"
        // gives "/etc/nv/b.conf".
        at = target[0] == '/' ? target : ParentFolder(at) + "/" + target;
    }
    return false;
}

}  // namespace

std::string ParentFolder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Status MakePrivateFolders(const std::string& dir) {
    if (dir.empty()) return Status::OK();
    std::string sofar;
    std::size_t pos = 0;
    while (pos <= dir.size()) {
        std::size_t slash = dir.find('/', pos);
        if (slash == std::string::npos) slash = dir.size();
        sofar = dir.substr(0, slash);
        pos = slash + 1;
        if (sofar.empty() || sofar == "." || sofar == "..") continue;
        // "/a/b" tries "/a", then "/a/b". EEXIST also comes for a plain file, which the check
        // after the loop turns into ENOTDIR.
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return IoError(sofar, errno);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return IoError(dir, errno);
    if (!S_ISDIR(st.st_mode)) return IoError(dir, ENOTDIR);
    return Status::OK();
}

Status WritePrivateFile(const std::string& named, const std::string& text) {
    std::string path;
    if (!FollowLinks(named, &path)) return IoError(named, ELOOP);
    Status s = MakePrivateFolders(ParentFolder(path));
    if (!s.ok()) return s;
    // In the target's own folder, because rename cannot cross file systems.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // created 0600
    if (fd < 0) return IoError(path, errno);
    const std::string tmp(name.data());
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal before any byte was written is no failure; a short write goes on from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(tmp.c_str());
            return IoError(path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
        // Saved first, as close and unlink may change errno.
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return IoError(path, err);
    }
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return IoError(path, err);
    }
    return Status::OK();
}

Status CreatePrivateFile(const std::string& path) {
    Status s = MakePrivateFolders(ParentFolder(path));
    if (!s.ok()) return s;
    // O_EXCL makes the test and the creation one step, and refuses a symbolic link at path as
    // well.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return IoError(path, errno);
    if (::close(fd) != 0) return IoError(path, errno);
    return Status::OK();
}

}  // namespace nv::engine
