#pragma once

#include <QString>
#include <QStringView>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace tarvex {

// Shared plumbing of the ICU-backed helpers: Qt strings are UTF-16 like ICU's, so texts are
// handed over without copying, and break iterators are made once per thread and kind.
class IcuText
{
public:
    // A UText over `text` (which must outlive it), for iterators and matchers.
    class View
    {
    public:
        explicit View(QStringView text);
        ~View();
        View(const View &) = delete;
        View &operator=(const View &) = delete;
        UText *get() { return m_text; }

    private:
        UText *m_text = nullptr;
    };

    static const UChar *chars(QStringView text)
    {
        return reinterpret_cast<const UChar *>(text.utf16());
    }

    // The ICU locale of a BCP 47 language tag; the root locale for a tag ICU cannot read.
    static icu::Locale locale(const QString &languageTag);

    // This thread's character break iterator, set to `text`.
    static icu::BreakIterator &characterIterator(View &text);
    // This thread's word break iterator for a BCP 47 language tag, set to `text`.
    static icu::BreakIterator &wordIterator(View &text, const QString &languageTag);
};

} // namespace tarvex
