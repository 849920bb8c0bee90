#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// The screen chosen in the main window's sidebar.
enum class Destination {
    classroom,
    records,
    settings,
    account,
};

template <>
struct StoredEnum<Destination>
{
    static constexpr std::array cases{
        std::pair{Destination::classroom, "classroom"},
        std::pair{Destination::records, "records"},
        std::pair{Destination::settings, "settings"},
        std::pair{Destination::account, "account"},
    };
};

} // namespace tarvex
