// Measuring norvela-contacts against the sqlite3 shell: both sides run as
// child processes on the same input file (or the same table), turn about,
// and each figure is the median of the repetitions; the peak resident
// memory comes from the child's own usage.
#include "contactsbench.h"

#include "contactgen.h"
#include "measure.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>


namespace nv::bench {

namespace {

namespace fs = std::filesystem;

const char kSchema[] =
    "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL "
    "VARCHAR(60), "
    "TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20));";
// The floor's .import fills a table of the six columns (the rowid is the key).
const char kFloorSchema[] =
    "CREATE TABLE TBLNORVELA (NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), "
    "TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20));";
const char kSix[] = "NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX";
const char kTerm[] = "zanetti";

struct Child {
    double ns = 0;
    long rssKiB = 0;
};

long HighWaterKiB(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// Runs args with standard output to out (or /dev/null) and standard input
// from in (or /dev/null); throws unless it exits with 0. The child is
// traced only to stop it at its exit, where its own peak memory is read:
// the usage that wait reports would count this process's memory too.
Child Spawn(const std::vector<std::string>& args, const std::string& out = {},
            const std::string& in = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::int64_t start = MonotonicNs();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
    if (pid == 0) {
        const int i = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int o =
            ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0) _exit(127);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Child c;
    int status = 0;
    bool traced = false;
    for (;;) {
        if (waitpid(pid, &status, 0) < 0) throw std::runtime_error("cannot wait for " + args[0]);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        int deliver = 0;
        if (!traced && WSTOPSIG(status) == SIGTRAP) {
            traced = true;  // stopped at the exec
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            c.rssKiB = HighWaterKiB(pid);
        } else {
            deliver = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    c.ns = static_cast<double>(MonotonicNs() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string cmd;
        for (const std::string& a : args) cmd += a + " ";
        throw std::runtime_error("failed: " + cmd);
    }
    return c;
}

void Sqlite(const std::string& db, const std::string& sql) { Spawn({NORVELA_SQLITE3, db, sql}); }

// A fresh, empty contact table for an import.
std::string FreshDb(const std::string& dir, const char* name, const char* schema) {
    const std::string path = dir + "/" + name;
    fs::remove(path);
    fs::remove(path + "-journal");
    Sqlite(path, schema);
    return path;
}

struct Side {
    std::vector<double> ns;
    long rss = 0;
};

double MedianOf(std::vector<double> v) { return Median(v); }

}  // namespace

double ContactsRatioLimit(const std::string& op) {
    if (op == "Export CSV") return 1.3;
    if (op == "Import CSV" || op == "Export vCard" || op == "List TERM") return 2.0;
    if (op == "Import vCard") return 3.0;
    return 0;
}

std::vector<Row> MeasureContacts(long n, const std::string& cacheDir, const std::string& workDir,
                                 int reps) {
    fs::create_directories(workDir);
    const std::string source = EnsureContactDb(cacheDir, n);
    const std::string csv = cacheDir + "/contacts-" + std::to_string(n) + ".csv";
    const std::string vcf = cacheDir + "/contacts-" + std::to_string(n) + ".vcf";
    const std::string config = workDir + "/engine.ini";
    const std::string table = workDir + "/table.db";
    auto alias = [&](const std::string& db) {
        FILE* f = std::fopen(config.c_str(), "w");
        if (!f) throw std::runtime_error("cannot write " + config);
        std::fprintf(f, "[nvo]\nDRIVER=SQLITE\nPATH=%s\n", db.c_str());
        std::fclose(f);
    };
    const std::string contacts = NORVELA_CONTACTS_PROGRAM;
    // The inputs, made once: the CSV by the sqlite3 shell, the vCard file by
    // our own export of the same table.
    fs::copy_file(source, table, fs::copy_options::overwrite_existing);
    if (!fs::exists(csv))
        Spawn({NORVELA_SQLITE3, "-csv", "-header", source,
               std::string("SELECT ") + kSix + " FROM TBLNORVELA"},
              csv);
    alias(table);
    if (!fs::exists(vcf))
        Spawn({contacts, "--config", config, "export", "--format", "vcard", "-o", vcf});

    struct Op {
        const char* name;
        std::function<Child()> ours;
        std::function<Child()> floor;
    };
    const std::string out = workDir + "/out";
    const std::string like = std::string("SELECT ") + kSix + " FROM TBLNORVELA WHERE NOME LIKE '%" +
                             kTerm + "%' OR COGNOME LIKE '%" + kTerm + "%' OR EMAIL LIKE '%" +
                             kTerm + "%' OR TELEFONO LIKE '%" + kTerm + "%' OR TELEFONINO LIKE '%" +
                             kTerm + "%' OR FAX LIKE '%" + kTerm + "%'";
    auto importOurs = [&](const std::string& file) {
        const std::string db = FreshDb(workDir, "import.db", kSchema);
        alias(db);
        return Spawn({contacts, "--config", config, "import", file});
    };
    auto importFloor = [&]() {
        const std::string db = FreshDb(workDir, "floor.db", kFloorSchema);
        return Spawn({NORVELA_SQLITE3, db, ".import --csv --skip 1 " + csv + " TBLNORVELA"});
    };
    auto exportOurs = [&](const char* format) {
        alias(table);
        return Spawn({contacts, "--config", config, "export", "--format", format}, out);
    };
    auto exportFloor = [&]() {
        return Spawn({NORVELA_SQLITE3, "-csv", "-header", table,
                      std::string("SELECT ") + kSix + " FROM TBLNORVELA"},
                     out);
    };
    const Op ops[] = {
        {"Import CSV", [&] { return importOurs(csv); }, importFloor},
        {"Import vCard", [&] { return importOurs(vcf); }, importFloor},
        {"Export CSV", [&] { return exportOurs("csv"); }, exportFloor},
        {"Export vCard", [&] { return exportOurs("vcard"); }, exportFloor},
        {"List TERM",
         [&] {
             alias(table);
             return Spawn({contacts, "--config", config, "list", kTerm}, out);
         },
         [&] {
             return Spawn({NORVELA_SQLITE3, "-csv", table, like}, out);
         }},
    };
    std::vector<Row> rows;
    for (const Op& op : ops) {
        Side ours, floor;
        for (int rep = 0; rep < reps; ++rep) {
            // Turn about, so that a slow spell falls on both sides alike.
            const Child a = op.ours();
            const Child b = op.floor();
            ours.ns.push_back(a.ns / static_cast<double>(n));
            floor.ns.push_back(b.ns / static_cast<double>(n));
            ours.rss = std::max(ours.rss, a.rssKiB);
            floor.rss = std::max(floor.rss, b.rssKiB);
        }
        rows.push_back(Row{n, op.name, MedianOf(ours.ns), MedianOf(floor.ns), "sqlite3 shell"});
        rows.push_back(Row{n, std::string(op.name) + " memory", static_cast<double>(ours.rss),
                           static_cast<double>(floor.rss), "sqlite3 shell"});
    }
    fs::remove_all(workDir);
    return rows;
}

}  // namespace nv::bench
