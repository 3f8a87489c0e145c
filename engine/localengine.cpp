// The engine object: alias lookup, driver dispatch, and the engine's start.
#include "localengine.h"

#include "core/text.h"
#include "engine/installdirs.h"
#include "moduledriver.h"
#include "sqlite/sqlitedriver.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace nv::engine {

namespace {

// Start takes the path from ConfigPath, loads the aliases from it and hands over an engine with
// its drivers registered; the caller's pointer is set only once loading has succeeded. Opening a
// database looks the alias up in that configuration, then leaves the work to the registered driver
// whose type matches the alias's, ignoring case. A driver must therefore be registered before a
// database of its type is opened.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

LocalEngine::LocalEngine(AliasConfig config) : config_(std::move(config)) {}

LocalEngine::~LocalEngine() = default;

std::vector<std::string> LocalEngine::aliasNames() const {
    std::vector<std::string> names;
    for (const AliasInfo& a : config_.aliases()) names.push_back(a.name);
    return names;
}

Status LocalEngine::describeAlias(const std::string& alias, AliasInfo* info) {
    const AliasInfo* found = config_.find(alias);
    if (!found) return Status::UnknownAlias(alias);
    *info = *found;
    return Status::OK();
}

Status LocalEngine::openDatabase(const std::string& alias, const ParamList& params,
                                 const std::string& password, std::unique_ptr<Database>* database) {
    const AliasInfo* found = config_.find(alias);
    if (!found) return Status::UnknownAlias(alias);
    for (const auto& d : drivers_)
        if (SameText(d->type(), found->driverType))
            return d->open(params.empty() ? found->params : params, password, database);
    return Status::Error(code::UnknownDriver, found->driverType);
}

void LocalEngine::registerDriver(std::unique_ptr<Driver> driver) {
    if (!driver) return;
    for (auto& d : drivers_)
        if (SameText(d->type(), driver->type())) {
            // Replacing in place keeps one driver per type; the earlier driver object is destroyed
            // here.
            d = std::move(driver);
            return;
        }
    drivers_.push_back(std::move(driver));
}

Status Engine::Start(std::unique_ptr<Engine>* engine) {
    return StartWithConfig(ConfigPath(), engine);
}

Status Engine::StartWithConfig(const std::string& path, std::unique_ptr<Engine>* engine) {
    AliasConfig config;
    Status s = AliasConfig::Load(path, &config);
    if (!s.ok()) return s;
    auto e = std::make_unique<LocalEngine>(std::move(config));
    e->registerDriver(MakeSqliteDriver());
#ifdef NORVELA_WITH_POSTGRESQL
    const std::string modules = DriverFolder();
    // Nothing is loaded yet. With the folder unknown the path stays empty, which ModuleDriver
    // refuses at the first open, so the engine still starts for SQLite.
    e->registerDriver(std::make_unique<ModuleDriver>(
        "POSTGRESQL", modules.empty() ? std::string() : modules + "/norvela-postgresql.so",
        "NvMakePostgresqlDriver"));
#endif
    *engine = std::move(e);
    return Status::OK();
}

std::string Engine::ConfigPath() {
    std::string path = Env("NORVELA_ENGINE_CONFIG");
    if (!path.empty()) return path;
    std::string base = Env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset: with "conf" there and HOME=/home/u, the result
    // is /home/u/.config/norvela/engine.ini.
    if (base.empty() || base[0] != '/') {
        std::string home = Env("HOME");
        if (home.empty())
            if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir ? pw->pw_dir : "";
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/norvela/engine.ini";
}

}  // namespace nv::engine
