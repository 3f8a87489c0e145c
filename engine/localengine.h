// The engine object behind Engine::Start: the alias configuration read at
// start and the registered drivers. One per process, owned by the data
// layer's session (or by the admin tool).
#pragma once

#include "aliasconfig.h"
#include "engine/engine.h"

#include <memory>
#include <vector>

namespace nv::engine {

class LocalEngine : public Engine {
public:
    explicit LocalEngine(AliasConfig config);
    ~LocalEngine() override;

    std::vector<std::string> aliasNames() const override;
    Status describeAlias(const std::string& alias, AliasInfo* info) override;
    // Opens with params as given (the caller has merged its overrides into
    // the alias's list); an empty list means the alias's own.
    Status openDatabase(const std::string& alias, const ParamList& params,
                        const std::string& password, std::unique_ptr<Database>* database) override;
    // A driver of a type already known takes that type's place.
    void registerDriver(std::unique_ptr<Driver> driver) override;

private:
    AliasConfig config_;
    std::vector<std::unique_ptr<Driver>> drivers_;
};

}  // namespace nv::engine
