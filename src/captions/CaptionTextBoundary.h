#pragma once

#include <QString>

namespace tarvex {

// A text seam: the UTF-8 byte offset at which a new stretch of text begins (it may equal the
// text's length), and why ("punctuation" or "continuation").
struct CaptionTextBoundary
{
    qint64 offsetUTF8 = 0;
    QString reason;

    bool operator==(const CaptionTextBoundary &) const = default;
};

} // namespace tarvex
