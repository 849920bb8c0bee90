#include "support/TextSearch.h"

#include "support/IcuText.h"

#include <QHash>

#include <unicode/tblcoll.h>
#include <unicode/usearch.h>

#include <memory>
#include <stdexcept>

namespace tarvex {

namespace {

// A primary-strength collator per locale and thread; making one is far dearer than a search.
icu::RuleBasedCollator &collator(const QLocale &locale)
{
    thread_local QHash<QString, std::shared_ptr<icu::RuleBasedCollator>> collators;
    const QString tag = locale.bcp47Name();
    auto &made = collators[tag];
    if (!made) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> created(
            icu::Collator::createInstance(IcuText::locale(tag), status));
        auto *ruleBased = dynamic_cast<icu::RuleBasedCollator *>(created.get());
        if (U_FAILURE(status) || !ruleBased)
            throw std::runtime_error(std::string("creating collator: ") + u_errorName(status));
        created.release();
        made.reset(ruleBased);
        made->setStrength(icu::Collator::PRIMARY);
    }
    return *made;
}

} // namespace

bool TextSearch::contains(QStringView text, QStringView query, const QLocale &locale)
{
    if (query.isEmpty() || text.isEmpty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    UStringSearch *search = usearch_openFromCollator(
        IcuText::chars(query), int32_t(query.size()), IcuText::chars(text), int32_t(text.size()),
        collator(locale).toUCollator(), nullptr, &status);
    if (U_FAILURE(status)) {
        usearch_close(search);
        throw std::runtime_error(std::string("opening string search: ") + u_errorName(status));
    }
    const int32_t found = usearch_first(search, &status);
    usearch_close(search);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

} // namespace tarvex
