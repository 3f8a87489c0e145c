// The contacts command: options, and the import, export, list and
// duplicates commands on the contact store.
#include "contacts/contactstool.h"

#include "contacts/csvreader.h"
#include "contacts/output.h"
#include "contacts/store.h"
#include "contacts/synctables.h"
#include "contacts/text.h"
#include "core/fold.h"
#include "contacts/vcardreader.h"
#include "contacts/writers.h"

#include "core/exception.h"
#include "core/text.h"
#include "engine/schema.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <unordered_map>

#ifndef NORVELA_VERSION
// Takes effect only when the build does not define a version of its own; --version prints it.
#define NORVELA_VERSION "0.1"
#endif

namespace nv::contacts {

namespace {

const char* const kUsage =
    "usage: norvela-contacts [--config FILE] [--alias NAME] [--password-fd N] COMMAND ...\n"
    "commands:\n"
    "  import [--format vcard|csv] [--skip-invalid] [--dry-run] FILE...\n"
    "        adds the contacts of vCard or CSV files (- for standard input), all or none\n"
    "  export --format vcard|csv [--vcard-version 3.0|4.0] [-o FILE | --split DIR [--replace]]\n"
    "        writes every contact to standard output, to FILE, or one .vcf per contact in DIR\n"
    "        (over cards changed there since the last export only with --replace)\n"
    "  list [--format table|tsv] [TERM]\n"
    "        the contacts, or those with TERM in a column, ignoring case and accents\n"
    "  duplicates\n"
    "        groups of contacts that are probably the same person\n"
    "  sync [--dry-run] [--prefer local|remote] [--keep-deleted DAYS] [--user NAME]\n"
    "       [--dav-password-fd N] TARGET\n"
    "        syncs the contacts both ways with TARGET: vdir:DIR (a folder of .vcf files)\n"
    "        or carddav:URL (an address book on a CardDAV server)\n"
    "  sync-status [--user NAME] [--dav-password-fd N] TARGET\n"
    "        what a sync with TARGET would do, without writing\n"
    "  deleted\n"
    "        the contacts deleted lately, newest first, with their IDs\n"
    "  restore ID...\n"
    "        puts deleted contacts back as new contacts\n"
    "options:\n"
    "  --config FILE     the engine's alias file (default: $NORVELA_ENGINE_CONFIG,\n"
    "                    else ~/.config/norvela/engine.ini)\n"
    "  --alias NAME      the alias of the contact database (default: nvo)\n"
    "  --password-fd N   read the password from descriptor N instead of asking on the terminal\n"
    "  --help (or -h, help), --version\n"
    "exit codes: 0 done, 1 refused (nothing written, unless the message says what was),\n"
    "            2 wrong usage or CardDAV support not installed\n";

// Digits only, so a sign, a blank or an empty text is refused. At most six digits get through, up
// to 999999, which std::stoi converts without overflow. On failure *fd keeps its value.
bool ParseFd(const std::string& text, int* fd) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *fd = std::stoi(text);
    return true;
}

// A message as one line: the lines of a database error joined by ": ",
// what could steer the terminal escaped.
std::string MessageLine(const std::string& message) {
    std::string joined;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = message.find('\n', from);
        const std::string part = Trim(std::string_view(message).substr(from, end - from));
        if (!part.empty()) joined += (joined.empty() ? "" : ": ") + part;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return Shown(joined);
}

// "310 ADR, 88 ORG": the most frequent first.
std::string NotStoredText(const std::map<std::string, long>& counts) {
    std::vector<std::pair<std::string, long>> all(counts.begin(), counts.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out;
    for (const auto& [name, n] : all) {
        if (!out.empty()) out += ", ";
        out += Thousands(static_cast<unsigned long long>(n));
        out += ' ';
        out += name;
    }
    return out;
}

// Only exactly 1 takes the singular; 0 takes the plural.
std::string Plural(unsigned long long n, const char* one, const char* many) {
    return Thousands(n) + " " + (n == 1 ? one : many);
}

// The progress line of a long import or export on a terminal: count and
// rate ("contacts read", "contacts written").
class Progress {
public:
    Progress(bool shown, const char* done)
        : line_(shown), done_(done), start_(std::chrono::steady_clock::now()) {}
    void Tick(unsigned long long count) {
        if ((count & 1023) != 0 || !line_.Due()) return;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const auto rate = static_cast<unsigned long long>(seconds > 0 ? count / seconds : 0);
        line_.Show(Thousands(count) + " " + done_ + " (" + Thousands(rate) + "/s)");
    }
    void Clear() { line_.Clear(); }

private:
    ProgressLine line_;
    const char* done_;
    std::chrono::steady_clock::time_point start_;
};

// The width problem of a contact, or empty; *where then names the
// property or header that the value came from.
std::string CheckWidths(const ContactStore& store, const Contact& c, const ContactSource& source,
                        std::string* where) {
    for (std::size_t col = 0; col < kColumnCount; ++col) {
        const int width = store.Width(static_cast<Column>(col));
        if (width <= 0 || c[col].size() <= static_cast<std::size_t>(width)) continue;
        const std::size_t length = CharCount(c[col]);
        if (length > static_cast<std::size_t>(width)) {
            *where =
                source.WhereOf(static_cast<Column>(col));  // the property's line, not the card's
            return std::string(kColumns[col].column) + " is " + std::to_string(length) +
                   " characters long; the column's width is " + std::to_string(width);
        }
    }
    return {};
}

// UID to ID of the table's contacts; none on a database before step 2, or
// for a user who may not read them.
std::map<std::string, std::int64_t> ReadUidsIfAny(ContactStore& store) {
    int version = 0;
    if (!engine::ReadSchemaVersion(store.Connection(), &version).ok() ||
        version < SyncTables::kUidSchemaVersion)
        return {};
    try {
        SyncTables tables(store.Connection(), true);
        return tables.ReadUids();
    } catch (const Exception&) {
        return {};
    }
}

std::set<std::string> OurUids(ContactStore& store) {
    std::set<std::string> out;
    for (const auto& [uid, id] : ReadUidsIfAny(store)) out.insert(uid);
    return out;
}

// Row key to UID, for the export's cards.
std::map<std::string, std::string> UidsByKey(ContactStore& store) {
    std::map<std::string, std::string> out;
    if (store.KeyName() != "ID") return out;
    for (const auto& [uid, id] : ReadUidsIfAny(store)) out[std::to_string(id)] = uid;
    return out;
}

// What an export into a folder records of the cards it wrote there (name
// and hash, one a line), so that the next one can tell cards changed since
// (by a sync, a phone) from its own.
constexpr char kExportRecord[] = ".norvela-export";

std::string CardHash(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
    return buf;
}

std::string FileText(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The cards of a folder that an export is about to write into, against
// what the last export there wrote: a card changed since, or not written
// by it, is not ours to write over, unless it holds what we write now.
class ExportedFolder {
public:
    explicit ExportedFolder(const std::string& dir) : dir_(dir) {
        const std::string record = FileText(dir + "/" + kExportRecord);
        for (std::size_t pos = 0; pos < record.size();) {
            std::size_t end = record.find('\n', pos);
            if (end == std::string::npos) end = record.size();
            const std::string line = record.substr(pos, end - pos);
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos) recorded_[line.substr(0, tab)] = line.substr(tab + 1);
            pos = end + 1;
        }
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() > 4 && name[0] != '.' && name.ends_with(".vcf"))
                    existing_.insert(name);
            }
            ::closedir(d);
        }
    }
    // The card about to be written at name.
    void Writing(const std::string& name, const std::string& card) {
        if (!existing_.erase(name)) return;
        const std::string text = FileText(dir_ + "/" + name);
        if (text != card && !Ours(name, text)) foreign_.push_back(name);
    }
    // Those not ours, once every card is written.
    std::vector<std::string> Foreign() {
        for (const std::string& name : existing_)
            if (!Ours(name, FileText(dir_ + "/" + name))) foreign_.push_back(name);
        existing_.clear();
        std::sort(foreign_.begin(), foreign_.end());
        return foreign_;
    }

private:
    bool Ours(const std::string& name, const std::string& text) const {
        const auto it = recorded_.find(name);
        return it != recorded_.end() && it->second == CardHash(text);
    }

    std::string dir_;
    std::map<std::string, std::string> recorded_;
    std::set<std::string> existing_;
    std::vector<std::string> foreign_;
};

// True when no column has a value, as for a card whose properties all lack a column in the table.
bool Empty(const Contact& c) {
    return std::all_of(c.begin(), c.end(), [](const std::string& v) { return v.empty(); });
}

// An input file and its format, opened for reading (standard input is
// never closed).
struct Input {
    std::string name;
    bool vcard = true;
    int fd = -1;
    ~Input() {
        if (fd > STDERR_FILENO) ::close(fd);
    }
};

}  // namespace

// What an import is asked to do: its options and its inputs, opened.
struct ImportRequest {
    bool skipInvalid = false;
    bool dryRun = false;
    std::vector<std::unique_ptr<Input>> inputs;
};

int ContactsTool::usage(const std::string& problem) {
    if (!problem.empty()) err_ << "norvela-contacts: " << MessageLine(problem) << "\n";
    err_ << kUsage;
    return Usage;
}

int ContactsTool::refuse(const std::string& message) {
    err_ << "norvela-contacts: " << MessageLine(message) << "\n";
    return Refused;
}

int ContactsTool::unavailable(const std::string& message) {
    err_ << "norvela-contacts: " << MessageLine(message) << "\n";
    return Usage;
}

int ContactsTool::run(const std::vector<std::string>& args) {
    StoreOptions store;
    std::size_t i = 0;
    auto value = [&](const std::string& option, std::string* out) {
        if (args[i] == option && i + 1 < args.size()) {
            *out = args[i + 1];
            i += 2;
            return true;
        }
        if (args[i].rfind(option + "=", 0) == 0) {
            *out = args[i].substr(option.size() + 1);
            ++i;
            return true;
        }
        return false;
    };
    while (i < args.size() && (args[i].rfind("--", 0) == 0 || args[i] == "-h")) {
        std::string v;
        if (args[i] == "--help" || args[i] == "-h") {
            out_ << kUsage;
            return Done;
        }
        if (args[i] == "--version") {
            out_ << "norvela-contacts " << NORVELA_VERSION << "\n";
            return Done;
        }
        if (value("--config", &v)) {
            store.configPath = v;
        } else if (value("--alias", &v)) {
            store.alias = v;
        } else if (value("--password-fd", &v)) {
            if (!ParseFd(v, &store.passwordFd))
                return usage("--password-fd needs a descriptor number");
        } else {
            return usage("unknown option " + args[i]);
        }
    }
    if (i >= args.size()) return usage("no command");
    const std::string command = args[i];
    if (command == "help") {
        out_ << kUsage;
        return Done;
    }
    const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    try {
        if (command == "import") return importFiles(store, rest);
        if (command == "export") return exportTable(store, rest);
        if (command == "list") return list(store, rest);
        if (command == "duplicates") return duplicates(store, rest);
        if (command == "sync") return sync(store, rest, false);
        if (command == "sync-status") return sync(store, rest, true);
        if (command == "deleted") return deleted(store, rest);
        if (command == "restore") return restore(store, rest);
    } catch (const Exception& e) {
        const std::string login = ContactStore::LoginProblem();
        return refuse(login.empty() ? e.Message() : e.Message() + ": " + login);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    return usage("unknown command " + command);
}

// ---- import ----

int ContactsTool::importFiles(const StoreOptions& options, const std::vector<std::string>& args) {
    ImportRequest request;
    const int code = readImportArgs(args, &request);
    if (code != Done) return code;
    ContactStore store(options, false);
    if (!store.CanModify())
        return refuse("TBLNORVELA on " + store.alias() + " can only be read; nothing imported");
    if (!request.dryRun) {
        try {
            store.CheckBeforeWriting();
        } catch (const std::runtime_error& e) {
            return refuse(std::string(e.what()) + "; nothing imported");
        }
    }
    return importInto(store, request);
}

int ContactsTool::readImportArgs(const std::vector<std::string>& args, ImportRequest* request) {
    std::string format;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--format" && i + 1 < args.size())
            format = args[++i];
        else if (a.rfind("--format=", 0) == 0)
            format = a.substr(9);
        else if (a == "--skip-invalid")
            request->skipInvalid = true;
        else if (a == "--dry-run")
            request->dryRun = true;
        else if (a.size() > 1 && a[0] == '-')
            return usage("unknown import option " + a);
        else
            files.push_back(a);
    }
    if (!format.empty() && format != "vcard" && format != "csv")
        return usage("--format is vcard or csv");
    if (files.empty()) return usage("import needs a file (- for standard input)");

    for (const std::string& f : files) {
        auto in = std::make_unique<Input>();
        in->name = f == "-" ? "(standard input)" : f;
        const std::string upper = Upper(f);
        if (!format.empty())
            in->vcard = format == "vcard";
        else if (upper.ends_with(".VCF") || upper.ends_with(".VCARD"))
            in->vcard = true;
        else if (upper.ends_with(".CSV"))
            in->vcard = false;
        else
            return usage("cannot tell the format of " + in->name +
                         ": give --format vcard or --format csv");
        if (f == "-") {
            in->fd = STDIN_FILENO;
        } else {
            in->fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (in->fd < 0)
                return refuse("cannot read " + f + ": " + std::strerror(errno) +
                              "; nothing imported");
            if (::fstat(in->fd, &st) == 0 && S_ISDIR(st.st_mode))
                return refuse("cannot read " + f + ": it is a folder; nothing imported");
        }
        request->inputs.push_back(std::move(in));
    }
    return Done;
}

int ContactsTool::importInto(ContactStore& store, const ImportRequest& request) {
    const bool dryRun = request.dryRun;
    // A card of ours coming back (an export read in again) is a contact
    // already: a second copy would only have to be found and deleted.
    const std::set<std::string> ours = OurUids(store);
    unsigned long long already = 0;
    if (!dryRun) store.StartTransaction();
    auto refuseAll = [&](const std::string& message) {
        if (!dryRun) store.Rollback();
        return refuse(message + "; nothing imported");
    };

    unsigned long long taken = 0, invalid = 0, empty = 0, skipped = 0;
    std::map<std::string, long> notStored, leftOut;
    Progress progress(progress_, "contacts read");
    Contact contact;
    std::string where, problem;
    for (const auto& in : request.inputs) {
        ByteInput bytes(in->fd, in->name);
        std::unique_ptr<ContactSource> source;
        if (in->vcard)
            source = std::make_unique<VcardReader>(bytes);
        else
            source = std::make_unique<CsvReader>(bytes);
        for (std::size_t col = 0; col < kColumnCount; ++col)
            source->SetWidth(static_cast<Column>(col), store.Width(static_cast<Column>(col)));
        // What the source counted before the card now read: a card left out
        // as ours takes back what it counted, since nothing of it is stored.
        std::map<std::string, long> before;
        try {
            for (;;) {
                if (!ours.empty()) before = source->NotStored();
                const ContactSource::Result r = source->Next(&contact, &where, &problem);
                if (r == ContactSource::Result::End) break;
                if (r == ContactSource::Result::Contact)
                    problem = CheckWidths(store, contact, *source, &where);
                if (!problem.empty()) {
                    progress.Clear();
                    err_ << "norvela-contacts: " << MessageLine(where + ": " + problem) << "\n";
                    ++invalid;
                    continue;
                }
                if (Empty(contact)) {
                    ++empty;
                    continue;
                }
                if (!ours.empty() && ours.count(source->Uid())) {
                    ++already;
                    for (const auto& [name, n] : source->NotStored())
                        leftOut[name] += n - (before.count(name) ? before.at(name) : 0);
                    continue;
                }
                if (!dryRun && (request.skipInvalid || invalid == 0)) {
                    try {
                        store.Append(contact);
                    } catch (const Exception& e) {
                        progress.Clear();
                        return refuseAll(where +
                                         ": the database refused the contact: " + e.Message());
                    }
                }
                ++taken;
                progress.Tick(taken);
            }
        } catch (const FormatError& e) {
            progress.Clear();
            return refuseAll(e.what());
        }
        for (const auto& [name, n] : source->NotStored())
            if (n > leftOut[name]) notStored[name] += n - leftOut[name];
        leftOut.clear();
        skipped += source->Skipped();
    }
    progress.Clear();
    if (invalid > 0 && !request.skipInvalid)
        return refuseAll(Plural(invalid, "contact cannot be taken", "contacts cannot be taken") +
                         " (--skip-invalid imports the others)");
    if (!dryRun) store.Commit();

    std::string summary =
        Plural(taken, "contact", "contacts") + (dryRun ? " would be imported" : " imported");
    if (invalid > 0) summary += "; " + Thousands(invalid) + " invalid skipped";
    if (empty > 0)
        summary +=
            "; " + Plural(empty, "empty card or record", "empty cards or records") + " skipped";
    if (skipped > 0)
        summary += "; " + Plural(skipped, "line without \":\"", "lines without \":\"") + " skipped";
    if (!notStored.empty()) summary += "; not stored: " + NotStoredText(notStored);
    if (already > 0)
        summary += "; " +
                   (already == 1 ? std::string("1 card is a contact")
                                 : Thousands(already) + " cards are contacts") +
                   " of this address book already: use sync";
    out_ << Shown(summary) << "\n";
    return Done;
}

// ---- export ----

int ContactsTool::exportTable(const StoreOptions& options, const std::vector<std::string>& args) {
    std::string format, version, file, split;
    bool replace = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        if (a == "--format") {
            if (!next(&format)) return usage("--format needs vcard or csv");
        } else if (a == "--vcard-version") {
            if (!next(&version)) return usage("--vcard-version needs 3.0 or 4.0");
        } else if (a == "-o") {
            if (!next(&file)) return usage("-o needs a file");
        } else if (a == "--split") {
            if (!next(&split)) return usage("--split needs a folder");
        } else if (a == "--replace") {
            replace = true;
        } else {
            return usage("unknown export argument " + a);
        }
    }
    if (format != "vcard" && format != "csv")
        return usage("export needs --format vcard or --format csv");
    if (!version.empty() && format != "vcard")
        return usage("--vcard-version is for --format vcard");
    if (version.empty()) version = "3.0";
    if (version != "3.0" && version != "4.0") return usage("--vcard-version is 3.0 or 4.0");
    if (!file.empty() && !split.empty()) return usage("give -o or --split, not both");
    if (!split.empty() && format != "vcard") return usage("--split writes vCard files only");

    if (replace && split.empty()) return usage("--replace is for --split");

    ContactStore store(options, true);
    const std::map<std::string, std::string> uids = UidsByKey(store);
    auto uidOf = [&]() {
        const std::string key = store.CurrentKey();
        const auto it = uids.find(key);
        return it != uids.end() ? it->second : StableUid(store.alias(), key);
    };
    const VcardWriter vcard(version);
    Contact contact;
    unsigned long long count = 0;
    if (!split.empty()) {
        // Every card or none: a failure leaves the folder as it was.
        Progress progress(progress_, "contacts written");
        try {
            CardFolder folder(split);
            ExportedFolder there(split);
            std::string card, manifest;
            for (store.First(); !store.Eof(); store.Next()) {
                store.Current(&contact);
                std::string uid = uidOf();
                card.clear();
                vcard.Write(contact, uid, &card);
                if (uid.rfind("urn:uuid:", 0) == 0) uid.erase(0, 9);
                there.Writing(uid + ".vcf", card);
                folder.Add(uid + ".vcf", card);
                manifest += uid + ".vcf\t" + CardHash(card) + "\n";
                ++count;
                progress.Tick(count);
            }
            progress.Clear();
            if (!replace) {
                const std::vector<std::string> foreign = there.Foreign();
                if (!foreign.empty()) {
                    std::string names;
                    for (std::size_t k = 0; k < foreign.size() && k < 10; ++k)
                        names += (k ? ", " : "") + foreign[k];
                    if (foreign.size() > 10)
                        names += " and " + Thousands(foreign.size() - 10) + " more";
                    return refuse(
                        split +
                        " holds cards that changed since the last export there, or that it did not "
                        "write: " +
                        names + "; export --split writes one way only: sync vdir:" + split +
                        " keeps both sides, --replace writes over them; nothing exported");
                }
            }
            folder.Name();
            Output record(split + "/" + kExportRecord);
            record.buffer() = manifest;
            record.Finish();
        } catch (const PartlyWritten& e) {
            progress.Clear();
            return refuse(e.what());
        } catch (const std::runtime_error& e) {
            progress.Clear();
            return refuse(std::string(e.what()) + "; nothing exported");
        }
        out_ << Plural(count, "contact", "contacts") << " exported to " << Shown(split) << "\n";
        return Done;
    }
    std::unique_ptr<Output> out =
        file.empty() ? std::make_unique<Output>() : std::make_unique<Output>(file);
    if (format == "csv") WriteCsvHeader(&out->buffer());
    for (store.First(); !store.Eof(); store.Next()) {
        store.Current(&contact);
        if (format == "csv")
            WriteCsvRecord(contact, &out->buffer());
        else
            vcard.Write(contact, uidOf(), &out->buffer());
        out->MaybeFlush();
        ++count;
    }
    out->Finish();
    if (!file.empty())
        out_ << Plural(count, "contact", "contacts") << " exported to " << Shown(file) << "\n";
    return Done;
}

// ---- list ----

int ContactsTool::list(const StoreOptions& options, const std::vector<std::string>& args) {
    std::string format = "table", term;
    bool haveTerm = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format" && i + 1 < args.size()) {
            format = args[++i];
        } else if (args[i].size() > 2 && args[i].rfind("--", 0) == 0) {
            return usage("unknown list option " + args[i]);
        } else if (!haveTerm) {
            term = args[i];
            haveTerm = true;
        } else {
            return usage("list takes one TERM");
        }
    }
    if (format != "table" && format != "tsv") return usage("--format is table or tsv");
    const std::string folded = Fold(term);

    ContactStore store(options, true);
    Output out;
    std::string& buf = out.buffer();
    const bool tsv = format == "tsv";
    // A table's widths come from its first rows; later rows that are wider
    // push their own line out of line, never cut.
    constexpr std::size_t kMeasured = 100;
    std::vector<std::array<std::string, kColumnCount + 1>> pending;
    std::size_t widths[kColumnCount + 1] = {};
    bool measured = false;
    auto emit = [&](const std::array<std::string, kColumnCount + 1>& cells) {
        for (std::size_t k = 0; k <= kColumnCount; ++k) {
            if (k) buf += tsv ? "\t" : "  ";
            buf += cells[k];
            if (!tsv && k < kColumnCount) {
                const std::size_t w = DisplayWidth(cells[k]);
                if (w < widths[k]) buf.append(widths[k] - w, ' ');
            }
        }
        if (!tsv)
            while (!buf.empty() && buf.back() == ' ') buf.pop_back();
        buf += "\n";
    };
    auto flushPending = [&]() {
        for (const auto& cells : pending)
            for (std::size_t k = 0; k <= kColumnCount; ++k)
                widths[k] = std::max(widths[k], DisplayWidth(cells[k]));
        for (const auto& cells : pending) emit(cells);
        pending.clear();
        measured = true;
    };
    std::array<std::string, kColumnCount + 1> header;
    header[0] = store.KeyName();
    for (std::size_t c = 0; c < kColumnCount; ++c)
        header[c + 1] = tsv ? kColumns[c].column : kColumns[c].label;
    pending.push_back(header);

    Contact contact;
    std::string scratch;
    for (store.First(); !store.Eof(); store.Next()) {
        store.Current(&contact);
        if (!folded.empty()) {
            bool match = false;
            for (const std::string& v : contact) {
                if (FoldedContains(v, folded, scratch)) {
                    match = true;
                    break;
                }
            }
            if (!match) continue;
        }
        std::array<std::string, kColumnCount + 1> cells;
        cells[0] = Shown(store.CurrentKey());
        for (std::size_t c = 0; c < kColumnCount; ++c) AppendShown(contact[c], &cells[c + 1]);
        if (measured || tsv) {
            if (!pending.empty()) flushPending();
            emit(cells);
            out.MaybeFlush();
        } else {
            pending.push_back(std::move(cells));
            if (pending.size() > kMeasured) flushPending();
        }
    }
    if (!pending.empty()) flushPending();
    out.Finish();
    return Done;
}

// ---- duplicates ----

int ContactsTool::duplicates(const StoreOptions& options, const std::vector<std::string>& args) {
    if (!args.empty()) return usage("duplicates takes no arguments");
    ContactStore store(options, true);
    struct Entry {
        std::string key;
        Contact contact;
    };
    std::vector<Entry> rows;
    std::vector<std::size_t> parent;
    std::vector<unsigned> reasons;  // per row: bit 1 name, 2 e-mail, 4 phone
    std::function<std::size_t(std::size_t)> root = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    std::unordered_map<std::string, std::size_t> seen[3];
    auto join = [&](int kind, const std::string& key, std::size_t row) {
        if (key.empty()) return;
        auto [it, fresh] = seen[kind].emplace(key, row);
        if (fresh) return;
        const std::size_t a = root(it->second), b = root(row);
        reasons[it->second] |= 1u << kind;
        reasons[row] |= 1u << kind;
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    Contact c;
    for (store.First(); !store.Eof(); store.Next()) {
        store.Current(&c);
        const std::size_t row = rows.size();
        rows.push_back(Entry{store.CurrentKey(), c});
        parent.push_back(row);
        reasons.push_back(0);
        std::string first = Fold(c[kNome]), last = Fold(c[kCognome]);
        std::string name;
        if (!first.empty() || !last.empty())
            name = std::min(first, last) + '\x1f' + std::max(first, last);
        join(0, name, row);
        join(1, Fold(c[kEmail]), row);
        for (Column phone : {kTelefono, kTelefonino, kFax}) join(2, PhoneKey(c[phone]), row);
    }
    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t row = 0; row < rows.size(); ++row) groups[root(row)].push_back(row);
    Output out;
    std::string& buf = out.buffer();
    unsigned long long count = 0;
    for (const auto& [first, members] : groups) {
        if (members.size() < 2) continue;
        ++count;
        unsigned why = 0;
        for (std::size_t m : members) why |= reasons[m];
        std::string ids, because;
        for (std::size_t m : members) {
            if (!ids.empty()) ids += ", ";
            AppendShown(rows[m].key, &ids);
        }
        if (why & 1u) because += "same name";
        if (why & 2u) because += std::string(because.empty() ? "" : ", ") + "same e-mail";
        if (why & 4u) because += std::string(because.empty() ? "" : ", ") + "same phone number";
        buf += store.KeyName() + " " + ids + ": " + because + "\n";
        for (std::size_t m : members) {
            buf += "  ";
            AppendShown(rows[m].key, &buf);
            for (const std::string& v : rows[m].contact) {
                buf += "\t";
                AppendShown(v, &buf);
            }
            buf += "\n";
        }
        out.MaybeFlush();
    }
    if (count == 0)
        buf += "no probable duplicates among " + Plural(rows.size(), "contact", "contacts") + "\n";
    out.Finish();
    return Done;
}

}  // namespace nv::contacts
