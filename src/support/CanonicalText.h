#pragma once

#include <QString>
#include <QStringView>

namespace tarvex {

// Canonical equivalence (Unicode normalisation through ICU): texts that differ only in how
// accented letters are composed are the same text.
class CanonicalText
{
public:
    // Normalization Form C (canonical composition).
    static QString composed(QStringView text);
    // True when composing changes no scalar.
    static bool isComposed(QStringView text);
    static bool equivalent(QStringView a, QStringView b);
    // Orders texts by the Unicode scalar values of their composed forms (negative, 0, positive);
    // 0 exactly when the texts are equivalent. Not UTF-16 order: U+FF5E sorts before U+1F600.
    static int compare(QStringView a, QStringView b);
};

} // namespace tarvex
