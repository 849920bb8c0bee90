#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// One of the two texts of a caption; spelled CaptionEvent::Side where events use it. Its JSON
// form is its stored string.
enum class CaptionEventSide {
    source,
    translation,
};

template <>
struct StoredEnum<CaptionEventSide>
{
    static constexpr std::array cases{
        std::pair{CaptionEventSide::source, "source"},
        std::pair{CaptionEventSide::translation, "translation"},
    };
};

} // namespace tarvex
