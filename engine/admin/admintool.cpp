// The admin tool's commands.
#include "admin/admintool.h"

#include "aliasconfig.h"
#include "core/secret.h"
#include "core/text.h"
#include "engine/engine.h"
#include "privatefiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace nv::engine {

namespace {

const char* const kUsage =
    "usage: norvela-engine [--config FILE] COMMAND\n"
    "commands:\n"
    "  list                               the aliases: name, driver, parameters\n"
    "  add [--replace] ALIAS NAME=VALUE... adds an alias (DRIVER=... required)\n"
    "  remove ALIAS                       removes an alias\n"
    "  run [--create] ALIAS SCRIPT.sql    runs an SQL script on the alias's database\n"
    "  init                               writes the default alias file if there is none\n";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string DataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/norvela";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return {};
    return std::string(home) + "/.local/share/norvela";
}

}  // namespace

int AdminTool::usage(const std::string& problem) {
    if (!problem.empty()) err_ << "norvela-engine: " << problem << "\n";
    err_ << kUsage;
    return Usage;
}

int AdminTool::run(const std::vector<std::string>& args) {
    std::size_t i = 0;
    config_ = Engine::ConfigPath();
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        if (args[i] == "--config" && i + 1 < args.size()) {
            config_ = args[i + 1];
            i += 2;
        } else if (args[i].rfind("--config=", 0) == 0) {
            config_ = args[i].substr(9);
            ++i;
        } else if (args[i] == "--help") {
            out_ << kUsage;
            return Ok;
        } else {
            return usage("unknown option " + args[i]);
        }
    }
    if (i >= args.size()) return usage("no command");
    if (config_.empty()) return usage("no alias file: set HOME or use --config");
    const std::string command = args[i];
    const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    if (command == "list") return rest.empty() ? list() : usage("list takes no arguments");
    if (command == "add") return add(rest);
    if (command == "remove") return remove(rest);
    if (command == "run") return runScript(rest);
    if (command == "init") return rest.empty() ? init() : usage("init takes no arguments");
    return usage("unknown command " + command);
}

int AdminTool::list() {
    AliasConfig cfg;
    Status s = AliasConfig::Load(config_, &cfg);
    if (!s.ok()) {
        err_ << "norvela-engine: " << s.toString() << "\n";
        return EngineError;
    }
    for (const AliasInfo& a : cfg.aliases()) {
        out_ << a.name << "\t" << a.driverType;
        for (const std::string& p : a.params) out_ << "\t" << p;
        out_ << "\n";
    }
    return Ok;
}

int AdminTool::add(const std::vector<std::string>& args) {
    bool replace = false;
    std::vector<std::string> words;
    for (const std::string& a : args) {
        if (a == "--replace")
            replace = true;
        else
            words.push_back(a);
    }
    if (words.size() < 2) return usage("add needs an alias and its parameters");
    const ParamList lines(words.begin() + 1, words.end());
    AliasConfig cfg;
    Status s = AliasConfig::Load(config_, &cfg);
    if (s.ok()) s = cfg.add(words[0], lines, replace);
    if (s.ok()) s = cfg.save(config_);
    if (!s.ok()) {
        err_ << "norvela-engine: " << s.toString() << "\n";
        return EngineError;
    }
    out_ << (replace ? "Saved alias " : "Added alias ") << words[0] << " to " << config_ << "\n";
    return Ok;
}

int AdminTool::remove(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("remove needs one alias");
    AliasConfig cfg;
    Status s = AliasConfig::Load(config_, &cfg);
    if (s.ok()) s = cfg.remove(args[0]);
    if (s.ok()) s = cfg.save(config_);
    if (!s.ok()) {
        err_ << "norvela-engine: " << s.toString() << "\n";
        return EngineError;
    }
    out_ << "Removed alias " << args[0] << " from " << config_ << "\n";
    return Ok;
}

int AdminTool::runScript(const std::vector<std::string>& args) {
    bool create = false;
    std::vector<std::string> words;
    for (const std::string& a : args) {
        if (a == "--create")
            create = true;
        else
            words.push_back(a);
    }
    if (words.size() != 2) return usage("run needs an alias and a script");
    const std::string& alias = words[0];
    const std::string& script = words[1];

    std::ifstream in(script, std::ios::binary);
    if (!in) {
        err_ << "norvela-engine: cannot read " << script << ": " << std::strerror(errno) << "\n";
        return EngineError;
    }
    std::ostringstream sql;
    sql << in.rdbuf();

    auto fail = [&](const Status& s) {
        err_ << "norvela-engine: " << s.toString() << "\n";
        return EngineError;
    };
    std::unique_ptr<Engine> engine;
    Status s = Engine::StartWithConfig(config_, &engine);
    if (!s.ok()) return fail(s);
    AliasInfo info;
    if (!(s = engine->describeAlias(alias, &info)).ok()) return fail(s);

    if (create && SameText(info.driverType, "SQLITE")) {
        const std::string path = ParamValue(info.params, "PATH");
        if (path.empty()) return fail(Status::Error(code::MissingParameter, "PATH"));
        if (!Exists(path)) {
            if (!(s = CreatePrivateFile(path)).ok()) return fail(s);
            out_ << "Created " << path << "\n";
        }
    }
    // The password of a database that takes a user name, asked on the
    // terminal; empty when there is none to ask on.
    std::string password;
    if (HasParam(info.params, "USER NAME") &&
        !AskSecretOnTerminal("Password for " + ParamValue(info.params, "USER NAME") + " on " + info.name + ": ",
                             &password))
        password.clear();
    std::unique_ptr<Database> db;
    s = engine->openDatabase(alias, info.params, password, &db);
    WipeSecret(password);
    if (!s.ok()) return fail(s);
    if (!(s = db->executeScript(sql.str())).ok()) return fail(s);
    out_ << "Ran " << script << " on " << info.name << "\n";
    return Ok;
}

int AdminTool::init() {
    if (Exists(config_)) {
        out_ << config_ << " exists; nothing written\n";
        return Ok;
    }
    const std::string data = DataFolder();
    if (data.empty()) return usage("no data folder: set HOME or XDG_DATA_HOME");
    AliasConfig cfg;
    Status s = cfg.add("nvo", {"DRIVER=SQLITE", "PATH=" + data + "/norvela.db"}, false);
    if (s.ok()) s = cfg.add("DBDEMOS", {"DRIVER=SQLITE", "PATH=" + data + "/dbdemos.db"}, false);
    const std::string text =
        "# The database engine's aliases. Passwords are never kept here: a\n"
        "# database that takes a USER NAME asks for its password on connecting.\n" +
        cfg.text();
    if (s.ok()) s = WritePrivateFile(config_, text);
    if (s.ok()) s = MakePrivateFolders(data);
    if (!s.ok()) {
        err_ << "norvela-engine: " << s.toString() << "\n";
        return EngineError;
    }
    out_ << "Wrote " << config_ << " with the aliases nvo (" << data << "/norvela.db) and DBDEMOS ("
         << data << "/dbdemos.db)\n";
    return Ok;
}

}  // namespace nv::engine
