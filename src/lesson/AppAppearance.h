#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// The window appearance: follow the system, or always light or dark.
enum class AppAppearance {
    system,
    light,
    dark,
};

template <>
struct StoredEnum<AppAppearance>
{
    static constexpr std::array cases{
        std::pair{AppAppearance::system, "system"},
        std::pair{AppAppearance::light, "light"},
        std::pair{AppAppearance::dark, "dark"},
    };
};

} // namespace tarvex
