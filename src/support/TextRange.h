#pragma once

#include <QtGlobal>

namespace tarvex {

// A stretch of a text in UTF-16 code units (QString indices).
struct TextRange
{
    qsizetype offset = 0;
    qsizetype length = 0;

    qsizetype end() const { return offset + length; }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

} // namespace tarvex
