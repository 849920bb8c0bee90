#include "support/WordBoundaries.h"

#include "support/IcuText.h"

#include <unicode/ubrk.h>

namespace tarvex {

QList<TextRange> WordBoundaries::words(QStringView text, const QString &languageTag)
{
    QList<TextRange> result;
    if (text.isEmpty())
        return result;
    IcuText::View view(text);
    icu::BreakIterator &iterator = IcuText::wordIterator(view, languageTag);
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator.next()) {
        // The rule status of the segment ending at `end`: numbers, letters, kana and ideographs
        // are words; UBRK_WORD_NONE marks spaces, punctuation and symbols.
        if (iterator.getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
            result.append({start, end - start});
    }
    return result;
}

} // namespace tarvex
