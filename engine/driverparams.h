// The parameters that each built-in driver reads from an alias: the one
// table of them, with those it cannot open a database without and those
// that are file paths. The admin tool checks an alias against it before it
// writes one; the alias-file parser refuses a name that the alias's driver
// does not know and takes a relative path from the alias file's folder. A
// driver that is not listed here (a test driver, say) takes any parameter.
#pragma once

#include "core/text.h"

#include <string>
#include <vector>

namespace nv::engine {

struct DriverParam {
    const char* name;
    bool required;      // the driver cannot open without it
    bool path = false;  // a file path: a relative one is taken from the alias file's folder
};

struct DriverParams {
    const char* driver;
    std::vector<DriverParam> params;
};

inline const std::vector<DriverParams>& KnownDriverParams() {
    static const std::vector<DriverParams> table = {
        {"SQLITE",
         {
             {"PATH", true, true},
             {"OPEN MODE", false},     // READ/WRITE (default) or READ ONLY
             {"BUSY TIMEOUT", false},  // milliseconds to wait for another program
             {"USER NAME", false},     // asked for at login; the file takes none
         }},
        {"POSTGRESQL",
         {
             {"SERVER NAME",
              false},          // without it, the server on this machine; a list tried in turn
             {"PORT", false},  // one for all servers, or one each
             {"TARGET SESSION",
              false},  // PRIMARY (of several, the default), ANY, STANDBY, PREFER STANDBY
             {"DATABASE NAME", true},
             {"USER NAME", false},
             {"SSL MODE", false},
         }},
    };
    return table;
}

// The table's entry for a driver type (compared without regard to case), or null.
inline const DriverParams* FindDriverParams(const std::string& driver) {
    for (const DriverParams& d : KnownDriverParams())
        if (SameText(d.driver, driver)) return &d;
    return nullptr;
}

// The entry of a parameter of that driver, or null when the driver does not know it.
inline const DriverParam* FindDriverParam(const DriverParams& driver, const std::string& name) {
    for (const DriverParam& p : driver.params)
        if (SameText(p.name, name)) return &p;
    return nullptr;
}

}  // namespace nv::engine
