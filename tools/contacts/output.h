// Where an export or a listing writes: standard output, a file that is
// written under a temporary name and takes its real name only once all of
// it is on disk, so that a failed export leaves no half file, or a device
// or FIFO that is written in place (never replaced by a file). Files are
// made readable by their owner only: they hold personal data. A folder of
// cards takes all of its cards or none.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace nv::contacts {

class Output {
public:
    static constexpr std::size_t kFlushAt = 1 << 20;

    // Standard output.
    Output();
    // The file at path (replaced when it is a regular file, through a link
    // to one too; written in place when it is a character device or a
    // FIFO; refused when it is anything else); throws std::runtime_error.
    explicit Output(std::string path);
    ~Output();  // a file not finished is removed
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The buffer to append to; Flush writes it once it is large.
    std::string& buffer() { return buffer_; }
    void MaybeFlush() {
        if (buffer_.size() >= kFlushAt) Flush();
    }
    void Flush();
    // Writes what is left, makes it durable and gives the file its name.
    void Finish();

private:
    int fd_ = 1;
    std::string path_;    // as given, for messages
    std::string target_;  // the file that takes the name: path_, or where its link leads
    std::string temp_;
    std::string buffer_;
    bool inPlace_ = false;
    unsigned long long written_ = 0;  // bytes flushed
    bool finished_ = false;
};

// One line on standard error that a long run redraws on a terminal: the
// first at once, then at most four a second.
class ProgressLine {
public:
    explicit ProgressLine(bool shown) : shown_(shown) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    // Whether a line shown now would be drawn.
    bool Due() const;
    void Show(const std::string& text);
    void Clear();

private:
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_;
};

// A failure after some of the export took its place; the message says how
// much.
class PartlyWritten : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cards of an export into one folder, all or none: each is written
// under a temporary name, and they take their names only once every one is
// on disk. Those not named are removed when it goes.
class CardFolder {
public:
    // Makes the folder dir (one level) readable by its owner only, unless
    // it exists; throws std::runtime_error.
    explicit CardFolder(std::string dir);
    ~CardFolder();
    CardFolder(const CardFolder&) = delete;
    CardFolder& operator=(const CardFolder&) = delete;

    // The card's text for the file name in the folder; throws
    // std::runtime_error (nothing of the folder's cards is named then).
    void Add(const std::string& name, const std::string& text);
    // Makes the cards durable and names them; throws std::runtime_error
    // before the first is named, PartlyWritten saying how many had taken
    // their names after.
    void Name();

private:
    std::string Temp(const std::string& name) const { return dir_ + "/" + name + tag_; }

    std::string dir_;
    std::string tag_;          // ".tmp-N": the temporary names' end, one for the run
    std::string names_;        // the cards written, each name ended by '\0'
    std::size_t namedTo_ = 0;  // names_ up to here have taken their names
    std::size_t count_ = 0;
};

}  // namespace nv::contacts
