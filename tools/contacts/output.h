// Where an export or a listing writes: standard output, or a file that is
// written under a temporary name and takes its real name only once all of
// it is on disk, so that a failed export leaves no half file. Files are
// made readable by their owner only: they hold personal data.
#pragma once

#include <string>

namespace nv::contacts {

class Output {
public:
    static constexpr std::size_t kFlushAt = 1 << 20;

    // Standard output.
    Output();
    // The file at path (replaced when it exists); throws std::runtime_error.
    explicit Output(std::string path);
    ~Output();  // an output not finished is removed
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The buffer to append to; Flush writes it once it is large.
    std::string& buffer() { return buffer_; }
    void MaybeFlush() {
        if (buffer_.size() >= kFlushAt) Flush();
    }
    void Flush();
    // Writes what is left, makes it durable (unless durable is false: one
    // file of many, which the caller syncs as a whole) and gives the file
    // its name.
    void Finish(bool durable = true);

private:
    int fd_ = 1;
    std::string path_;
    std::string temp_;
    std::string buffer_;
    bool finished_ = false;
};

// Makes the folder dir (one level) readable by its owner only, unless it
// exists; throws std::runtime_error.
void MakeFolder(const std::string& dir);

}  // namespace nv::contacts
