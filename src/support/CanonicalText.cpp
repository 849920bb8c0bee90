/*
 * Compares and composes text under Unicode canonical equivalence, using ICU's NFC normalizer. Qt
 * text is lent to ICU without a copy, and results are copied back into a QString. compare()
 * composes both sides and then goes by scalar value; equivalent() rests on it.
 */
#include "support/CanonicalText.h"

#include "support/IcuText.h"
#include "support/UnicodeProperties.h"

#include <unicode/normalizer2.h>

#include <stdexcept>

namespace tarvex {

namespace {

// ICU owns this shared instance, so it is returned by reference and must not be deleted.
const icu::Normalizer2 &nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *instance = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("loading NFC data: ") + u_errorName(status));
    return *instance;
}

// Read-only view of the caller's characters: `text` must outlive the result. The false says that
// the buffer need not end in a NUL.
icu::UnicodeString alias(QStringView text)
{
    return icu::UnicodeString(false, IcuText::chars(text), int32_t(text.size()));
}

} // namespace

QString CanonicalText::composed(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString result = nfc().normalize(alias(text), status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("composing text: ") + u_errorName(status));
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

bool CanonicalText::isComposed(QStringView text)
{
    // Unlike in composed(), a failed check gives false instead of an exception, though nfc() can
    // still throw.
    UErrorCode status = U_ZERO_ERROR;
    const bool normalized = nfc().isNormalized(alias(text), status);
    return U_SUCCESS(status) && normalized;
}

bool CanonicalText::equivalent(QStringView a, QStringView b)
{
    return compare(a, b) == 0;
}

// "é" as U+00E9 and as "e" plus U+0301 both compose to U+00E9 and give 0. Going by scalars matters
// above U+FFFF: in UTF-16, U+1F600 starts with the surrogate 0xD83D, which would sort before
// U+FF5E.
int CanonicalText::compare(QStringView a, QStringView b)
{
    const QList<char32_t> left = UnicodeProperties::scalars(composed(a));
    const QList<char32_t> right = UnicodeProperties::scalars(composed(b));
    const auto order = std::lexicographical_compare_three_way(left.begin(), left.end(),
                                                              right.begin(), right.end());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace tarvex
