#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// Which texts the caption views show.
enum class CaptionDisplay {
    // Source and translation.
    bilingual,
    // Source text only.
    source,
    // Translation only.
    translation,
};

template <>
struct StoredEnum<CaptionDisplay>
{
    static constexpr std::array cases{
        std::pair{CaptionDisplay::bilingual, "bilingual"},
        std::pair{CaptionDisplay::source, "source"},
        std::pair{CaptionDisplay::translation, "translation"},
    };
};

} // namespace tarvex
