#pragma once

#include "support/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace tarvex {

// Word segmentation by ICU's word break rules for a language, with its dictionaries for
// scripts written without spaces: English splits at spaces and punctuation, Chinese and
// Japanese into dictionary words.
class WordBoundaries
{
public:
    // The word ranges of `text` in text order, not overlapping. Stretches ICU does not count as
    // words (spaces, punctuation, most symbols) are left out. `languageTag` is BCP 47: "en",
    // "zh-Hans", "fr", "ja", "es"; a tag ICU cannot read gets the rules of the root locale.
    static QList<TextRange> words(QStringView text, const QString &languageTag);
};

} // namespace tarvex
