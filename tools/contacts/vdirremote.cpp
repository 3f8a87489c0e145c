// The vdir side of a sync. Writes go through a temporary file in the same
// folder: a create takes its name by link(), which fails when the name is
// taken, and a replace by rename(), after checking that the card is still
// at the etag the sync saw. The files and the folder are put on disk
// together by flush(), once for a whole batch: a disk write per card costs
// far more than the card itself, and the sync records a batch as done only
// after its flush.
#include "contacts/vdirremote.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nv::contacts {

namespace {

// "seconds.nanoseconds;inode;size" of the file (a listing makes one per
// card, so it is put together without a format string).
std::string EtagOf(const struct stat& st) {
    std::string etag = std::to_string(static_cast<long long>(st.st_mtim.tv_sec));
    const std::string nanos = std::to_string(static_cast<long>(st.st_mtim.tv_nsec));
    etag += '.';
    if (nanos.size() < 9) etag.append(9 - nanos.size(), '0');
    etag += nanos;
    etag += ';';
    etag += std::to_string(static_cast<unsigned long long>(st.st_ino));
    etag += ';';
    etag += std::to_string(static_cast<long long>(st.st_size));
    return etag;
}

// A card's file name: ends in .vcf, and is no hidden or temporary file.
bool IsCardName(const std::string& name) {
    return name.size() > 4 && name[0] != '.' && name.ends_with(".vcf") &&
           name.find('/') == std::string::npos;
}

// The file name of a new card: the UID, with what a file name should not
// hold replaced.
std::string NameFor(const std::string& uid) {
    std::string name;
    for (char c : uid) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '@';
        name.push_back(safe ? c : '_');
    }
    if (name.empty() || name[0] == '.') name.insert(0, "card");
    return name + ".vcf";
}

class VdirRemote : public Remote {
public:
    explicit VdirRemote(std::string dir) : dir_(std::move(dir)) {}

    std::string describe() const override { return dir_; }

    RemoteStatus changes(const std::string&, RemoteChanges* out) override {
        *out = RemoteChanges{};
        out->full = true;
        DIR* d = ::opendir(dir_.c_str());
        if (!d) return Failure("cannot read the folder");
        const int fd = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (!IsCardName(name)) continue;
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            out->changed.push_back({name, EtagOf(st)});
        }
        ::closedir(d);
        return RemoteStatus::Success();
    }

    RemoteStatus get(const std::vector<std::string>& hrefs, std::vector<RemoteCard>* out) override {
        out->clear();
        for (const std::string& href : hrefs) {
            if (!IsCardName(href)) continue;
            const int fd = ::open(Path(href).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                return Failure("cannot read " + href);
            }
            RemoteCard card;
            card.href = href;
            struct stat st {};
            bool ok = ::fstat(fd, &st) == 0;
            char buf[65536];
            for (ssize_t n; ok && (n = ::read(fd, buf, sizeof buf)) != 0;) {
                if (n < 0) {
                    if (errno == EINTR) continue;
                    ok = false;
                    break;
                }
                card.text.append(buf, static_cast<std::size_t>(n));
            }
            ::close(fd);
            if (!ok) return Failure("cannot read " + href);
            card.etag = EtagOf(st);
            out->push_back(std::move(card));
        }
        return RemoteStatus::Success();
    }

    RemoteStatus create(const std::string& uid, const std::string& text,
                        RemoteEntry* out) override {
        const std::string name = NameFor(uid);
        std::string temp;
        RemoteStatus s = WriteTemp(text, &temp);
        if (!s.ok()) return s;
        if (::link(temp.c_str(), Path(name).c_str()) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            if (error == EEXIST)
                return RemoteStatus::Error(RemoteStatus::Conflict, name + " is there already");
            errno = error;
            return Failure("cannot write " + name);
        }
        ::unlink(temp.c_str());
        return Written(name, out);
    }

    RemoteStatus update(const RemoteEntry& entry, const std::string& text,
                        std::string* etag) override {
        RemoteStatus s = StillAt(entry);
        if (!s.ok()) return s;
        std::string temp;
        if (!(s = WriteTemp(text, &temp)).ok()) return s;
        if (::rename(temp.c_str(), Path(entry.href).c_str()) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            errno = error;
            return Failure("cannot write " + entry.href);
        }
        RemoteEntry written;
        s = Written(entry.href, &written);
        *etag = written.etag;
        return s;
    }

    RemoteStatus remove(const RemoteEntry& entry) override {
        RemoteStatus s = StillAt(entry);
        if (!s.ok()) return s;
        if (::unlink(Path(entry.href).c_str()) != 0 && errno != ENOENT)
            return Failure("cannot remove " + entry.href);
        unflushed_ = true;
        return RemoteStatus::Success();
    }

    RemoteStatus flush() override {
        if (!unflushed_) return RemoteStatus::Success();
        // One call puts every file written since, and the folder, on disk:
        // the filesystem's journal is written once, not once per card.
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Failure("cannot open the folder");
        const bool ok = ::syncfs(fd) == 0;
        const int error = errno;
        ::close(fd);
        errno = error;
        if (!ok) return Failure("cannot write the folder");
        unflushed_ = false;
        return RemoteStatus::Success();
    }

private:
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    RemoteStatus Failure(const std::string& what) const {
        return RemoteStatus::Error(errno == EACCES || errno == EPERM || errno == EROFS
                                       ? RemoteStatus::Refused
                                       : RemoteStatus::Failed,
                                   what + " in " + dir_ + ": " + std::strerror(errno));
    }

    RemoteStatus StillAt(const RemoteEntry& entry) const {
        struct stat st {};
        if (!IsCardName(entry.href) || ::stat(Path(entry.href).c_str(), &st) != 0)
            return RemoteStatus::Error(RemoteStatus::NotFound, entry.href + " is gone");
        if (EtagOf(st) != entry.etag)
            return RemoteStatus::Error(RemoteStatus::Conflict, entry.href + " changed meanwhile");
        return RemoteStatus::Success();
    }

    // The text in a new hidden file of the folder (on disk after flush()).
    RemoteStatus WriteTemp(const std::string& text, std::string* temp) {
        *temp = Path(".norvela-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_) +
                     ".tmp");
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return Failure("cannot write");
        std::size_t done = 0;
        bool ok = true;
        while (ok && done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
        const int error = errno;
        ::close(fd);
        if (ok) return RemoteStatus::Success();
        ::unlink(temp->c_str());
        errno = error;
        return Failure("cannot write");
    }

    RemoteStatus Written(const std::string& name, RemoteEntry* out) {
        unflushed_ = true;
        struct stat st {};
        if (::stat(Path(name).c_str(), &st) != 0) return Failure("cannot read " + name);
        *out = {name, EtagOf(st)};
        return RemoteStatus::Success();
    }

    std::string dir_;
    unsigned long serial_ = 0;
    bool unflushed_ = false;  // written since the last flush()
};

}  // namespace

std::unique_ptr<Remote> OpenVdir(const std::string& dir, RemoteStatus* error) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = RemoteStatus::Error(RemoteStatus::NotFound, "no folder " + dir);
        return nullptr;
    }
    std::string clean = dir;
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return std::make_unique<VdirRemote>(clean);
}

}  // namespace nv::contacts
