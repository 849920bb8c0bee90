/*
 * Flattens the lookup's segments into word selections, in segment order and then token order;
 * tokens that are not words are skipped, and the others keep the identifiers the tokenizer gave
 * them.
 */
#include "support/OfferedWords.h"

#include "lesson/WordLookupController.h"
#include "lesson/WordToken.h"

namespace tarvex {

QList<WordSelection> offeredWords(const WordLookupController &lookup)
{
    const LessonLanguage language = lookup.sourceLanguage();
    QList<WordSelection> words;
    for (const CaptionSegment &segment : lookup.segments()) {
        for (const WordToken &token : WordToken::tokenize(segment.source, language)) {
            if (token.isWord)
                words.append({segment.id, token.id, token.text});
        }
    }
    return words;
}

} // namespace tarvex
