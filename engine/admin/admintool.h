// The engine's admin tool, norvela-engine: lists, adds and removes aliases,
// runs SQL scripts against an alias's database, checks a database for
// damage, brings it to the program's schema version, sets a new user up and
// starts the address book. Owned by the tool's main(); kept apart from it so
// it can be tested.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace nv::engine {

class Database;
class Engine;
class Status;
struct AliasInfo;

class AdminTool {
public:
    enum Exit { Ok = 0, EngineError = 1, Usage = 2 };
    using Args = std::vector<std::string>;

    AdminTool(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    // args without the program name.
    int run(const Args& args);

    // One command of the tool: its name, its arguments, a line for the list
    // of commands, what it does in full, and the method that runs it. A new
    // command is one more row of the table in admintool.cpp.
    struct Command {
        const char* name;
        const char* arguments;
        const char* summary;
        const char* details;
        int (AdminTool::*handler)(const Args& args);
    };

private:
    // The table of commands, in the order the help lists them.
    static const std::vector<Command>& Commands();

    int usage(const std::string& problem);
    int fail(const std::string& problem);
    // The alias file must be there for the commands that read it.
    bool configExists();
    void warnAbout(const AliasInfo& alias);

    int help(const Args& args);
    int list(const Args& args);
    int add(const Args& args);
    int remove(const Args& args);
    int runScript(const Args& args);
    int check(const Args& args);
    int upgrade(const Args& args);
    int init(const Args& args);
    int launch(const Args& args);
    // What init and launch do: writes the defaults when there is no alias
    // file; with quiet, says only what went wrong.
    int setUp(bool quiet);
    // Opens the alias's database, asking for the password on the terminal
    // when it takes a user name.
    Status openDatabase(Engine& engine, const AliasInfo& info, std::unique_ptr<Database>* db);
    // Starts the engine on the alias file and opens the alias's database
    // (the engine first, so that it outlives the database); with create,
    // first makes the missing file of an SQLite alias.
    Status openAlias(const std::string& alias, bool create, std::unique_ptr<Engine>* engine,
                     AliasInfo* info, std::unique_ptr<Database>* db);

    std::ostream& out_;
    std::ostream& err_;
    std::string config_;
};

}  // namespace nv::engine
