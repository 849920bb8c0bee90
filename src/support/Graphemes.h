#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tarvex {

// Extended grapheme clusters (Unicode Standard Annex #29): the user-perceived characters that
// length limits, cuts and character-by-character rules count. Offsets are UTF-16 code units.
class Graphemes
{
public:
    // Every cluster boundary in ascending order, 0 and text.size() included; {0} for "".
    static QList<qsizetype> boundaries(QStringView text);
    static qsizetype count(QStringView text);
    static QStringList clusters(QStringView text);

    // The first `maxClusters` clusters (the whole text when it has no more).
    static QString prefix(QStringView text, qsizetype maxClusters);
    // The longest run of whole clusters from the start whose UTF-8 length is at most `maxBytes`.
    static QString prefixWithinUtf8(QStringView text, qsizetype maxBytes);
    // The first boundary at or after `offset` (text.size() when none is left).
    static qsizetype boundaryAtOrAfter(QStringView text, qsizetype offset);
};

} // namespace tarvex
