/*
 * Compiles a pattern once into a shared holder that is constant from then on, and makes a new
 * matcher for each search. All match state lives in that local matcher, which is what lets copies
 * and threads share one pattern. A failed compilation is kept as a null pattern, which every
 * search turns into "no match".
 */
#include "support/IcuRegex.h"

#include "support/IcuText.h"

#include <unicode/regex.h>

namespace tarvex {

struct IcuRegex::Compiled
{
    std::unique_ptr<icu::RegexPattern> pattern;

    // A matcher over `text`, which must outlive it; none when the pattern did not compile.
    std::unique_ptr<icu::RegexMatcher> matcher(IcuText::View &text) const
    {
        if (!pattern)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> made(pattern->matcher(status));
        if (U_FAILURE(status))
            return nullptr;
        made->reset(text.get());
        return made;
    }
};

IcuRegex::IcuRegex(const QString &pattern)
{
    auto compiled = std::make_shared<Compiled>();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    IcuText::View view(pattern);
    compiled->pattern.reset(icu::RegexPattern::compile(view.get(), 0, parseError, status));
    if (U_FAILURE(status))
        compiled->pattern.reset();
    m_compiled = std::move(compiled);
}

// Declaring the destructor and copies suppresses implicit moves, so moving an expression copies it
// and m_compiled stays non-null for the methods that dereference it unchecked.
IcuRegex::~IcuRegex() = default;
IcuRegex::IcuRegex(const IcuRegex &) = default;
IcuRegex &IcuRegex::operator=(const IcuRegex &) = default;

bool IcuRegex::isValid() const
{
    return m_compiled->pattern != nullptr;
}

std::optional<TextRange> IcuRegex::find(QStringView text, qsizetype from) const
{
    // An offset equal to the size is allowed, since a pattern such as "$" can match the empty end.
    if (from < 0 || from > text.size())
        return std::nullopt;
    IcuText::View view(text);
    const auto matcher = m_compiled->matcher(view);
    if (!matcher)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(from, status) || U_FAILURE(status))
        return std::nullopt;
    const int64_t start = matcher->start64(status);
    const int64_t end = matcher->end64(status);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU's end is exclusive: "b+" in "abba" runs from 1 to 3 and gives start 1, length 2.
    return TextRange{qsizetype(start), qsizetype(end - start)};
}

bool IcuRegex::matchesEntirely(QStringView text) const
{
    IcuText::View view(text);
    const auto matcher = m_compiled->matcher(view);
    if (!matcher)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

} // namespace tarvex
