// ModuleDriver: loads a driver module on first use.
#include "moduledriver.h"

#include <dlfcn.h>

namespace nv::engine {

ModuleDriver::ModuleDriver(std::string type, std::string path, std::string entry)
    : type_(std::move(type)), path_(std::move(path)), entry_(std::move(entry)) {}

// The module's code must outlive its driver object; it is never unloaded.
ModuleDriver::~ModuleDriver() = default;

Status ModuleDriver::load() {
    if (driver_) return Status::OK();
    // Only a module at a known place is loaded, never one the loader would
    // look for along its search path.
    if (path_.empty() || path_.front() != '/')
        return Status::Error(code::UnknownDriver,
                             type_ + ": the driver module's folder is unknown");
    void* module = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        return Status::Error(code::UnknownDriver, type_ + ": " + (why ? why : path_));
    }
    using Factory = Driver* (*)();
    auto factory = reinterpret_cast<Factory>(dlsym(module, entry_.c_str()));
    if (!factory)
        return Status::Error(code::UnknownDriver, type_ + ": " + path_ + " has no " + entry_);
    driver_.reset(factory());
    if (!driver_) return Status::Error(code::UnknownDriver, type_);
    return Status::OK();
}

Status ModuleDriver::open(const ParamList& params, const std::string& password,
                          std::unique_ptr<Database>* database) {
    Status s = load();
    if (!s.ok()) return s;
    return driver_->open(params, password, database);
}

}  // namespace nv::engine
