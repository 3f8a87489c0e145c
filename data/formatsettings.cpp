// The process-wide locale model for field texts.
#include "data/formatsettings.h"

namespace nv {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

}  // namespace nv
