// The admin tool's commands.
#include "admin/admintool.h"

#include "aliasconfig.h"
#include "core/secret.h"
#include "core/text.h"
#include "driverparams.h"
#include "engine/engine.h"
#include "engine/installdirs.h"
#include "engine/schema.h"
#include "privatefiles.h"
#include "sqlite/sqlitedriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace nv::engine {

namespace {

// Turns the words of a command line into one action on the alias file or on a database behind an
// alias, and answers with an exit code: 0 for done, 1 for failed, 2 for wrong use. run settles
// which alias file config_ names, looks the command up in a table and calls its handler, so
// config_ must be set before a handler runs. The commands that edit aliases load the file, change
// the copy in memory and save it last, so an error before the save leaves the file as it was. The
// script and integrity commands start an engine on the same file and open the database through it,
// while init and launch share setUp. Results go to out_, errors and warnings to err_.
const char kTool[] = "norvela-engine";

}  // namespace

const std::vector<AdminTool::Command>& AdminTool::Commands() {
    static const std::vector<Command> table = {
        {"list", "", "the aliases: name, driver, parameters",
         "Shows each alias of the alias file on one line: its name, its driver and\n"
         "its parameters, separated by tabs. A driver the engine does not have, and\n"
         "parameters that the driver does not read or needs and lacks, are then\n"
         "named on standard error.\n",
         &AdminTool::list},
        {"add", "[--replace] ALIAS NAME=VALUE...", "adds an alias (DRIVER=... required)",
         "Adds the alias ALIAS with the parameters given, one of which must be\n"
         "DRIVER=SQLITE or DRIVER=POSTGRESQL. Quote a parameter whose name holds a\n"
         "space: \"SERVER NAME=db.example.org\". --replace replaces an alias of that\n"
         "name. A PASSWORD is never accepted, nor a parameter that the driver does\n"
         "not read; a driver the engine does not have and a parameter the driver\n"
         "needs but was not given are named on standard error.\n"
         "  SQLITE      PATH (required), OPEN MODE, BUSY TIMEOUT, USER NAME\n"
         "  POSTGRESQL  DATABASE NAME (required), SERVER NAME, PORT, USER NAME,\n"
         "              SSL MODE, TARGET SESSION\n",
         &AdminTool::add},
        {"remove", "ALIAS", "removes an alias", "Removes the alias ALIAS from the alias file.\n",
         &AdminTool::remove},
        {"run", "[--create] ALIAS SCRIPT.sql", "runs an SQL script on its database",
         "Runs the SQL statements of the file SCRIPT.sql against the database behind\n"
         "ALIAS. When the alias names a USER NAME, the password is asked on the\n"
         "terminal, without echo. --create first creates the database file of an\n"
         "SQLite alias when it is missing.\n",
         &AdminTool::runScript},
        {"check", "ALIAS", "looks through its database for damage",
         "Reads the whole database behind ALIAS and checks every page and index\n"
         "entry (SQLite's integrity check). Prints 'ALIAS: no damage found' and\n"
         "ends with 0, or what is wrong, one problem a line, then the verdict, and\n"
         "ends with 1. The address book stops writing to a database once it finds\n"
         "it damaged; this says how far the damage goes.\n",
         &AdminTool::check},
        {"upgrade", "[--create] ALIAS", "brings its database to this program's version",
         "Brings the database behind ALIAS to the schema version of this program,\n"
         "running the steps it lacks in one transaction: when one fails, nothing\n"
         "of them is kept. A database of version 0 (empty) gets the contact table.\n"
         "A database made before versions were recorded counts as version 1. A\n"
         "database that is up to date is not written to, nor one that a newer\n"
         "program made, which is refused. An SQLite database is also switched to\n"
         "the WAL journal, so that the address book reads on while another program\n"
         "writes. On PostgreSQL, run it as the owner of the schema. --create first\n"
         "creates the database file of an SQLite alias when it is missing.\n",
         &AdminTool::upgrade},
        {"init", "", "sets a new user up: aliases, databases",
         "When there is no alias file yet, writes one with the aliases nvo (the\n"
         "contacts) and DBDEMOS (the order-entry demo) on SQLite files in the user's\n"
         "data folder ($XDG_DATA_HOME/norvela, else ~/.local/share/norvela), brings\n"
         "the first to this program's schema version (as upgrade does: the contact\n"
         "table, for a new file) and copies the demo database into the second. The\n"
         "contacts of a database file that exists are kept; an alias file that\n"
         "exists is not touched at all.\n",
         &AdminTool::init},
        {"launch", "", "init if need be, then the address book",
         "Does what init does, saying only what went wrong, then starts the address\n"
         "book norvela from the folder of this tool. The desktop menu entry runs it.\n",
         &AdminTool::launch},
        {"help", "[COMMAND]", "the commands, or what one of them does",
         "Shows the commands, or what the command COMMAND does. 'COMMAND --help'\n"
         "does the same.\n",
         &AdminTool::help},
    };
    return table;
}

namespace {

using CommandTable = std::vector<AdminTool::Command>;

// Matches the name exactly, case included, and returns null for an unknown one. The pointer leads
// into the caller's table, which must outlive it.
const AdminTool::Command* FindCommand(const CommandTable& commands, const std::string& name) {
    for (const AdminTool::Command& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

std::string Synopsis(const AdminTool::Command& c) {
    std::string s = c.name;
    // A command without arguments has an empty string here, not null, and gets no trailing space:
    // "list" stays "list", while remove becomes "remove ALIAS".
    if (c.arguments[0]) s += std::string(" ") + c.arguments;
    return s;
}

// Goes over the table twice: first to find the longest synopsis, then to pad the others to it so
// that the summaries line up.
std::string UsageText(const CommandTable& commands) {
    std::size_t width = 0;
    for (const AdminTool::Command& c : commands) width = std::max(width, Synopsis(c).size());
    std::ostringstream s;
    s << "usage: " << kTool << " [--config FILE] COMMAND [ARGUMENTS]\n"
      << "       " << kTool << " help [COMMAND] | --help | --version\n"
      << "commands:\n";
    for (const AdminTool::Command& c : commands) {
        const std::string synopsis = Synopsis(c);
        // The longest synopsis, that of add, has 35 characters, so width is 35: add is followed by
        // 2 spaces and list, with 4 characters, by 35 + 2 - 4 = 33. As width is the maximum, the
        // unsigned subtraction cannot wrap.
        s << "  " << synopsis << std::string(width + 2 - synopsis.size(), ' ') << c.summary << "\n";
    }
    s << "--config FILE works on FILE in place of the default alias file.\n";
    return s.str();
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// True for whatever stat can reach, a folder included, and false on any failure, not just for a
// missing file. Symbolic links are followed.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
    // Binary, because setUp reads the demo database through this as well as SQL text, and its
    // bytes must arrive unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return !in.bad();
}

// Finds the folder for the user's databases without creating it. An empty result means that
// neither variable gives a usable place, which setUp reports as wrong use.
std::string UserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over in favour of HOME, since it would name a different
    // folder for each working directory.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/norvela";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return {};
    return std::string(home) + "/.local/share/norvela";
}

// "SERVER NAME = db" gives "SERVER NAME". Without an '=' find returns npos and the whole line,
// trimmed, is the name.
std::string ParamName(const std::string& line) { return Trim(line.substr(0, line.find('='))); }

// What the alias names that its driver does not read, one text each, with
// the known name a mistyped one stands for (SERVER_NAME for SERVER NAME).
// Nothing for a driver the table does not have.
std::vector<std::string> UnknownParams(const AliasInfo& alias) {
    std::vector<std::string> found;
    const DriverParams* driver = FindDriverParams(alias.driverType);
    if (!driver) return found;
    for (const std::string& line : alias.params) {
        const std::string name = ParamName(line);
        if (FindDriverParam(*driver, name)) continue;
        std::string text =
            std::string("the ") + driver->driver + " driver has no parameter " + name;
        std::string spaced = name;
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        std::replace(spaced.begin(), spaced.end(), '-', ' ');
        if (const DriverParam* meant = FindDriverParam(*driver, spaced))
            text += std::string(" (did you mean ") + meant->name + "?)";
        found.push_back(text);
    }
    return found;
}

}  // namespace

// Prints the problem, unless it is empty, and then the list of commands. It returns the exit code
// 2, so that a handler can end with "return usage(...)".
int AdminTool::usage(const std::string& problem) {
    if (!problem.empty()) err_ << kTool << ": " << problem << "\n";
    err_ << UsageText(Commands());
    return Usage;
}

// The counterpart of usage for a command that was well formed but did not succeed: one line on
// err_, without the list of commands, and exit code 1.
int AdminTool::fail(const std::string& problem) {
    err_ << kTool << ": " << problem << "\n";
    return EngineError;
}

// Prints the error itself, so callers just return EngineError. The check is needed because
// AliasConfig::Load takes a missing file for an empty one: without it, list would print nothing
// and end with 0.
bool AdminTool::configExists() {
    if (Exists(config_)) return true;
    fail("no alias file " + config_ + " (" + kTool + " init writes one)");
    return false;
}

// What the engine has no driver for, would not read or would miss in an
// alias, from the table of the drivers' parameters.
void AdminTool::warnAbout(const AliasInfo& alias) {
    const std::string where = std::string(kTool) + ": warning: alias " + alias.name + ": ";
    const DriverParams* driver = FindDriverParams(alias.driverType);
    if (!driver) {
        std::string types;
        for (const DriverParams& d : KnownDriverParams())
            types += (types.empty() ? "" : ", ") + std::string(d.driver);
        err_ << where << "the engine has no driver " << alias.driverType << " (it has " << types
             << ")\n";
        return;
    }
    for (const std::string& unknown : UnknownParams(alias)) err_ << where << unknown << "\n";
    for (const DriverParam& p : driver->params)
        if (p.required && ParamValue(alias.params, p.name).empty())
            err_ << where << "no " << p.name << ", which the " << driver->driver
                 << " driver needs\n";
}

// Reads the tool's own options up to the first word that does not begin with '-', takes that word
// as the command and hands the rest to its handler unread, apart from a request for help.
int AdminTool::run(const Args& args) {
    std::size_t i = 0;
    config_ = Engine::ConfigPath();
    while (i < args.size() && args[i].rfind("-", 0) == 0) {
        // When --config is the last word there is no file to take, so it falls through the other
        // branches and is reported as an unknown option.
        if (args[i] == "--config" && i + 1 < args.size()) {
            config_ = args[i + 1];
            i += 2;
        } else if (args[i].rfind("--config=", 0) == 0) {
            // "--config=" has 9 characters, so "--config=/tmp/a" leaves "/tmp/a".
            config_ = args[i].substr(9);
            ++i;
        } else if (IsHelp(args[i])) {
            // Help that was asked for goes to standard output with exit code 0, whereas usage()
            // puts the same text on standard error and returns 2.
            out_ << UsageText(Commands());
            return Ok;
        } else if (args[i] == "--version") {
            out_ << kTool << " " << NORVELA_VERSION << "\n";
            return Ok;
        } else {
            return usage("unknown option " + args[i]);
        }
    }
    if (i >= args.size()) return usage("no command");
    const Command* command = FindCommand(Commands(), args[i]);
    if (!command) return usage("unknown command " + args[i]);
    const Args rest(args.begin() + static_cast<long>(i) + 1, args.end());
    // Looked for before the handler is called, and at any place among the arguments, so "remove
    // nvo --help" explains remove and removes nothing.
    if (std::any_of(rest.begin(), rest.end(), IsHelp)) return help({command->name});
    // The path is empty when ConfigPath returned none or when "--config=" was given without a
    // value. Help must still work then, as it does not touch the file. Checking here spares each
    // handler its own test.
    if (config_.empty() && command->handler != &AdminTool::help)
        return usage("no alias file: set HOME or use --config");
    return (this->*command->handler)(rest);
}

int AdminTool::help(const Args& args) {
    if (args.empty()) {
        out_ << UsageText(Commands());
        return Ok;
    }
    if (args.size() > 1) return usage("help takes one command");
    const Command* command = FindCommand(Commands(), args[0]);
    if (!command) return usage("unknown command " + args[0]);
    out_ << "usage: " << kTool << " [--config FILE] " << Synopsis(*command) << "\n\n"
         << command->details;
    return Ok;
}

int AdminTool::list(const Args& args) {
    if (!args.empty()) return usage("list takes no arguments");
    if (!configExists()) return EngineError;
    AliasConfig cfg;
    Status s = AliasConfig::Load(config_, &cfg);
    if (!s.ok()) return fail(s.toString());
    // The parameters shown are those Load worked out, so a relative file path appears here as a
    // full one even though the file keeps it relative.
    for (const AliasInfo& a : cfg.aliases()) {
        out_ << a.name << "\t" << a.driverType;
        for (const std::string& p : a.params) out_ << "\t" << p;
        out_ << "\n";
    }
    // The warnings go to another stream, so the table is flushed first to come out ahead of them
    // when both end up on one terminal.
    out_.flush();
    // Warnings leave the exit code at 0: the file was readable, and that is what list answers for.
    for (const AliasInfo& a : cfg.aliases()) warnAbout(a);
    return Ok;
}

int AdminTool::add(const Args& args) {
    bool replace = false;
    std::vector<std::string> words;
    // --replace is recognised anywhere among the words, so what remains is the alias first and
    // then its parameters, whatever the place of the option.
    for (const std::string& a : args) {
        if (a == "--replace")
            replace = true;
        else
            words.push_back(a);
    }
    if (words.size() < 2) return usage("add needs an alias and its parameters");
    const ParamList lines(words.begin() + 1, words.end());
    // Must be asked before the save, which creates the file. A missing file is no error for add:
    // Load then gives an empty configuration and the first alias starts a new file.
    const bool existed = Exists(config_);
    AliasConfig cfg;
    Status s = AliasConfig::Load(config_, &cfg);
    if (s.ok()) s = cfg.add(words[0], lines, replace);
    if (!s.ok()) return fail(s.toString());
    // A parameter the driver does not read is refused, as the alias file
    // refuses it: mostly a name mistyped, which would otherwise go unseen.
    if (const AliasInfo* added = cfg.find(words[0])) {
        const std::vector<std::string> unknown = UnknownParams(*added);
        if (!unknown.empty()) return fail(unknown.front() + "; nothing written");
    }
    if (!(s = cfg.save(config_)).ok()) return fail(s.toString());
    out_ << (replace ? "Saved alias " : "Added alias ") << words[0] << " to " << config_
         << (existed ? "" : ", a new file") << "\n";
    out_.flush();
    // Parameters unknown to the driver were refused above, so what can still be named here is a
    // driver without a table or a required parameter left out. Either is saved all the same.
    if (const AliasInfo* added = cfg.find(words[0])) warnAbout(*added);
    return Ok;
}

int AdminTool::remove(const Args& args) {
    if (args.size() != 1) return usage("remove needs one alias");
    if (!configExists()) return EngineError;
    AliasConfig cfg;
    // Each step runs only if the one before it succeeded, so an unknown alias or an unreadable
    // file ends in the error below without a save.
    Status s = AliasConfig::Load(config_, &cfg);
    if (s.ok()) s = cfg.remove(args[0]);
    if (s.ok()) s = cfg.save(config_);
    if (!s.ok()) return fail(s.toString());
    out_ << "Removed alias " << args[0] << " from " << config_ << "\n";
    return Ok;
}

int AdminTool::runScript(const Args& args) {
    bool create = false;
    std::vector<std::string> words;
    for (const std::string& a : args) {
        if (a == "--create")
            create = true;
        else
            words.push_back(a);
    }
    if (words.size() != 2) return usage("run needs an alias and a script");
    if (!configExists()) return EngineError;
    const std::string& script = words[1];
    std::string sql;
    if (!ReadWholeFile(script, &sql))
        return fail("cannot read " + script + ": " + std::strerror(errno));
    std::unique_ptr<Engine> engine;
    AliasInfo info;
    std::unique_ptr<Database> db;
    Status s = openAlias(words[0], create, &engine, &info, &db);
    if (s.ok()) s = db->executeScript(sql);
    if (!s.ok()) return fail(s.toString());
    out_ << "Ran " << script << " on " << info.name << "\n";
    return Ok;
}

Status AdminTool::openDatabase(Engine& engine, const AliasInfo& info,
                               std::unique_ptr<Database>* db) {
    // The password of a database that takes a user name, asked on the
    // terminal; empty when there is none to ask on.
    std::string password;
    if (HasParam(info.params, "USER NAME") &&
        !AskSecretOnTerminal(
            "Password for " + ParamValue(info.params, "USER NAME") + " on " + info.name + ": ",
            &password))
        password.clear();
    const Status s = engine.openDatabase(info.name, info.params, password, db);
    WipeSecret(password);
    return s;
}

Status AdminTool::openAlias(const std::string& alias, bool create, std::unique_ptr<Engine>* engine,
                            AliasInfo* info, std::unique_ptr<Database>* db) {
    Status s = Engine::StartWithConfig(config_, engine);
    if (s.ok()) s = (*engine)->describeAlias(alias, info);
    if (s.ok() && create && SameText(info->driverType, "SQLITE")) {
        const std::string path = ParamValue(info->params, "PATH");
        if (path.empty()) return Status::Error(code::MissingParameter, "PATH");
        if (!Exists(path)) {
            if (!(s = CreatePrivateFile(path)).ok()) return s;
            out_ << "Created " << path << "\n";
        }
    }
    if (s.ok()) s = openDatabase(**engine, *info, db);
    return s;
}

int AdminTool::check(const Args& args) {
    if (args.size() != 1) return usage("check needs one alias");
    if (!configExists()) return EngineError;
    auto failed = [&](const Status& s) { return fail(s.toString()); };
    std::unique_ptr<Engine> engine;
    AliasInfo info;
    std::unique_ptr<Database> db;
    Status s = openAlias(args[0], false, &engine, &info, &db);
    if (!s.ok()) return failed(s);
    std::vector<std::string> problems;
    if (!(s = db->checkIntegrity(&problems)).ok()) return failed(s);
    if (problems.empty()) {
        out_ << info.name << ": no damage found\n";
        return Ok;
    }
    for (const std::string& p : problems) out_ << p << "\n";
    out_ << info.name << ": damaged (" << problems.size()
         << (problems.size() == 1 ? " problem" : " problems")
         << "); copy what can still be read to a new database, or restore a copy\n";
    return EngineError;
}

int AdminTool::upgrade(const Args& args) {
    const bool create = !args.empty() && args[0] == "--create";
    if (args.size() != (create ? 2u : 1u)) return usage("upgrade needs one alias");
    const std::string& alias = args.back();
    if (!configExists()) return EngineError;
    std::unique_ptr<Engine> engine;
    AliasInfo info;
    std::unique_ptr<Database> db;
    Status s = openAlias(alias, create, &engine, &info, &db);
    if (!s.ok()) return fail(alias + ": " + s.toString());
    UpgradeResult result;
    if (!(s = UpgradeSchema(*db, ProductSchemaSteps(), &result)).ok()) {
        if (result.from > CurrentSchemaVersion())
            return fail(info.name + ": " + s.toString() +
                        "; nothing written (use a newer norvela-engine)");
        if (result.to > result.from)
            return fail(info.name + ": upgraded from version " + std::to_string(result.from) +
                        " to " + std::to_string(result.to) + ", then " + s.toString());
        return fail(info.name + ": " + s.toString() + "; the database is as it was");
    }
    if (result.to == result.from)
        out_ << info.name << ": version " << result.to << ", up to date\n";
    else
        out_ << info.name << ": upgraded from version " << result.from << " to " << result.to
             << "\n";
    return Ok;
}

int AdminTool::init(const Args& args) {
    if (!args.empty()) return usage("init takes no arguments");
    return setUp(false);
}

int AdminTool::setUp(bool quiet) {
    if (Exists(config_)) {
        if (!quiet) out_ << config_ << " exists; nothing written\n";
        return Ok;
    }
    const std::string data = UserDataFolder();
    if (data.empty()) return usage("no data folder: set HOME or XDG_DATA_HOME");
    const std::string demoCopy = SharedDataFolder() + "/dbdemos.db";
    std::string demo;
    if (!ReadWholeFile(demoCopy, &demo))
        return fail("cannot read " + demoCopy + ": " + std::strerror(errno));

    // The databases first, the alias file last: a set-up cut short is done
    // again in full next time.
    const std::string contacts = data + "/norvela.db";
    const std::string demoDb = data + "/dbdemos.db";
    Status s = MakePrivateFolders(data);
    if (s.ok() && !Exists(contacts)) s = CreatePrivateFile(contacts);
    std::unique_ptr<Database> db;
    if (s.ok()) s = MakeSqliteDriver()->open({"PATH=" + contacts}, "", &db);
    UpgradeResult upgraded;
    if (s.ok()) s = UpgradeSchema(*db, ProductSchemaSteps(), &upgraded);
    db.reset();
    if (s.ok() && !Exists(demoDb)) s = WritePrivateFile(demoDb, demo);

    AliasConfig cfg;
    if (s.ok()) s = cfg.add("nvo", {"DRIVER=SQLITE", "PATH=" + contacts}, false);
    if (s.ok()) s = cfg.add("DBDEMOS", {"DRIVER=SQLITE", "PATH=" + demoDb}, false);
    const std::string text =
        "# The database engine's aliases. Passwords are never kept here: a\n"
        "# database that takes a USER NAME asks for its password on connecting.\n" +
        cfg.text();
    if (s.ok()) s = WritePrivateFile(config_, text);
    if (!s.ok()) return fail(s.toString());
    if (!quiet)
        out_ << "Wrote " << config_ << " with the aliases nvo (" << contacts << ") and DBDEMOS ("
             << demoDb << ")\n";
    return Ok;
}

int AdminTool::launch(const Args& args) {
    if (!args.empty()) return usage("launch takes no arguments");
    // A set-up that fails leaves the address book to show what is wrong.
    setUp(true);
    const std::string folder = ProgramFolder();
    if (folder.empty()) return fail("cannot tell the folder of this program");
    const std::string program = folder + "/norvela";
    // execv replaces the process without running destructors or exit handlers, so text still in
    // the stream buffers would be lost.
    out_.flush();
    err_.flush();
    // execv takes pointers to non-const characters, which a string literal does not convert to,
    // hence the array. The list must end with a null pointer.
    char name[] = "norvela";
    char* const argv[] = {name, nullptr};
    ::execv(program.c_str(), argv);
    // Reached only when execv failed, since on success it does not return.
    return fail("cannot start " + program + ": " + std::strerror(errno));
}

}  // namespace nv::engine
