#pragma once

#include "lesson/LessonLanguage.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace tarvex {

// One stretch of a caption's source text as the caption views draw it: a word the user can
// select and look up, or a gap (spaces, a line feed, punctuation, symbols) that is drawn but not
// selectable. The tokens of one text cover it exactly, in text order.
struct WordToken
{
    // UTF-16 offset of the token's first character in the tokenized text; unique within one
    // tokenization and increasing in text order.
    qint64 id = 0;
    // Never empty.
    QString text;
    bool isWord = false;

    bool operator==(const WordToken &) const = default;

    // A run of white space without a line feed; line-feed tokens break lines instead.
    bool isSpace() const;

    // Words are found by the word segmenter for the language, with its dictionary for Chinese and
    // Japanese; stretches holding no letter or number fall into the gaps, and words linked only by
    // hyphens or apostrophes become one word. Each call keeps no state.
    static QList<WordToken> tokenize(QStringView text, LessonLanguage language);

    // Whether tokenize finds a word in `text`, in any language: some character of it is a letter
    // or a number. Far cheaper than segmenting the text, for callers that only ask whether there
    // is something to look up.
    static bool holdsWord(QStringView text);
};

} // namespace tarvex
