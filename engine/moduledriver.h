// ModuleDriver: a driver that stands in the engine for one kept in a
// loadable module of its own (the PostgreSQL driver, with the client
// library it pulls in). The module is loaded the first time a database of
// that type is opened, so that a program on another driver never pays for
// it. Owned by the engine; the module stays loaded until the process ends.
#pragma once

#include "engine/engine.h"

#include <memory>
#include <string>

namespace nv::engine {

class ModuleDriver : public Driver {
public:
    // type: the driver type served; path: the module file, an absolute path
    // (engine/installdirs.h); entry: the name of its factory function, extern "C"
    // Driver* entry().
    ModuleDriver(std::string type, std::string path, std::string entry);
    ~ModuleDriver() override;

    std::string type() const override { return type_; }
    // Loads the module if need be (UnknownDriver with the loader's message
    // when it cannot), then opens through the module's driver.
    Status open(const ParamList& params, const std::string& password,
                std::unique_ptr<Database>* database) override;

private:
    Status load();

    std::string type_;
    std::string path_;
    std::string entry_;
    std::unique_ptr<Driver> driver_;
};

}  // namespace nv::engine
