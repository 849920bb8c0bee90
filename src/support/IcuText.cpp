/*
 * Lends Qt's UTF-16 buffers to ICU and keeps break iterators for reuse within each thread. A View
 * opens the text, and an iterator function points the thread's cached iterator at it. The next
 * request for the same iterator on that thread retargets the reference handed out earlier, so one
 * walk must end before another begins.
 */
#include "support/IcuText.h"

#include <QHash>

#include <stdexcept>

namespace tarvex {

namespace {

using IteratorPointer = std::unique_ptr<icu::BreakIterator>;

void check(UErrorCode status, const char *what)
{
    // ICU fails here only when its data is missing, which no caller can work around.
    if (U_FAILURE(status))
        throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

icu::BreakIterator &setText(icu::BreakIterator &iterator, IcuText::View &text)
{
    UErrorCode status = U_ZERO_ERROR;
    // Setting the text also moves the iterator back to the start, so nothing of an earlier walk
    // carries over.
    iterator.setText(text.get(), status);
    check(status, "setting break iterator text");
    return iterator;
}

} // namespace

icu::Locale IcuText::locale(const QString &languageTag)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale parsed = icu::Locale::forLanguageTag(languageTag.toStdString(), status);
    // The word and collation rules of the root locale serve every language without its own.
    return U_SUCCESS(status) ? parsed : icu::Locale::getRoot();
}

IcuText::View::View(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The length is passed explicitly because a QStringView need not be null-terminated. With a
    // null first argument ICU allocates the UText, which the destructor must close.
    m_text = utext_openUChars(nullptr, chars(text), text.size(), &status);
    check(status, "opening text");
}

IcuText::View::~View()
{
    utext_close(m_text);
}

icu::BreakIterator &IcuText::characterIterator(View &text)
{
    // A break iterator carries its position and text, so threads cannot share one. If creation
    // throws, the variable stays uninitialised and the thread's next call tries again.
    thread_local IteratorPointer iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        IteratorPointer made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "creating character break iterator");
        return made;
    }();
    return setText(*iterator, text);
}

icu::BreakIterator &IcuText::wordIterator(View &text, const QString &languageTag)
{
    thread_local QHash<QString, std::shared_ptr<icu::BreakIterator>> iterators;
    // A new tag inserts a null pointer, filled below. If creation fails, the entry stays null and
    // a later call tries again.
    auto &iterator = iterators[languageTag];
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createWordInstance(locale(languageTag), status));
        check(status, "creating word break iterator");
    }
    return setText(*iterator, text);
}

} // namespace tarvex
