#include "support/TextSearch.h"

#include "support/IcuText.h"

#include <QHash>

#include <unicode/tblcoll.h>
#include <unicode/usearch.h>

#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <bitset>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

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

// The primary weights of each UTF-16 code unit on its own, for one collator, worked out on
// first use. A code unit is unsafe when it is half of a surrogate pair or completes a
// contraction or a prefix mapping: a text without such units collates exactly as its units do
// one by one, since every contraction needs all of its units. ("L" starts a contraction with
// "·", so it is "·" that makes a text unsafe, not every "l".)
class PrimaryTable
{
public:
    explicit PrimaryTable(icu::RuleBasedCollator &collator) : m_collator(collator)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_shifted = m_collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) == UCOL_SHIFTED;
        USet *contractions = uset_openEmpty();
        ucol_getContractionsAndExpansions(m_collator.toUCollator(), contractions, nullptr, true,
                                          &status);
        const int32_t items = U_SUCCESS(status) ? uset_getItemCount(contractions) : 0;
        for (int32_t item = 0; item < items && U_SUCCESS(status); ++item) {
            UChar32 start = 0;
            UChar32 end = 0;
            UChar text[256];
            const int32_t length =
                uset_getItem(contractions, item, &start, &end, text, 256, &status);
            if (length == 0) {
                for (UChar32 c = start; c <= end; ++c)
                    markUnsafe(icu::UnicodeString(c));
            } else {
                markUnsafe(icu::UnicodeString(text, length));
            }
        }
        uset_close(contractions);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("reading contractions: ") + u_errorName(status));
        for (char16_t unit = 0xD800; unit <= 0xDFFF; ++unit)
            m_unsafe.set(unit);
    }

    // Collation rules that make weights ignorable at the primary level need the full search.
    bool usable() const { return !m_shifted; }
    bool isUnsafe(char16_t unit) const { return m_unsafe.test(unit); }

    // Appends the unit's primary weights; false for an unsafe unit.
    bool append(char16_t unit, std::vector<uint32_t> &weights)
    {
        if (m_unsafe.test(unit))
            return false;
        if (!m_known.test(unit)) {
            m_offsets[unit] = {uint32_t(m_pool.size()), 0};
            UErrorCode status = U_ZERO_ERROR;
            UCollationElements *elements =
                ucol_openElements(m_collator.toUCollator(), &unit, 1, &status);
            for (int32_t order = ucol_next(elements, &status);
                 U_SUCCESS(status) && order != UCOL_NULLORDER;
                 order = ucol_next(elements, &status)) {
                if (const uint32_t primary = ucol_primaryOrder(order); primary != 0)
                    m_pool.push_back(primary);
            }
            ucol_closeElements(elements);
            if (U_FAILURE(status)) {
                m_unsafe.set(unit);
                return false;
            }
            m_offsets[unit].second = uint32_t(m_pool.size()) - m_offsets[unit].first;
            m_known.set(unit);
        }
        const auto [first, count] = m_offsets[unit];
        weights.insert(weights.end(), m_pool.begin() + first, m_pool.begin() + first + count);
        return true;
    }

private:
    void markUnsafe(const icu::UnicodeString &text)
    {
        for (int32_t index = text.length() > 1 ? 1 : 0; index < text.length(); ++index)
            m_unsafe.set(text.charAt(index));
    }

    icu::RuleBasedCollator &m_collator;
    bool m_shifted = false;
    std::bitset<0x10000> m_unsafe;
    std::bitset<0x10000> m_known;
    std::vector<std::pair<uint32_t, uint32_t>> m_offsets =
        std::vector<std::pair<uint32_t, uint32_t>>(0x10000);
    std::vector<uint32_t> m_pool;
};

PrimaryTable &primaryTable(const QLocale &locale)
{
    thread_local QHash<QString, std::shared_ptr<PrimaryTable>> tables;
    auto &made = tables[locale.bcp47Name()];
    if (!made)
        made = std::make_shared<PrimaryTable>(collator(locale));
    return *made;
}

// The primary weights of a whole text; false when it holds an unsafe unit.
bool primaryWeights(PrimaryTable &table, QStringView text, std::vector<uint32_t> &weights)
{
    weights.clear();
    for (const QChar c : text) {
        if (!table.append(c.unicode(), weights))
            return false;
    }
    return true;
}

} // namespace

struct TextSearch::Query::Prepared
{
    std::vector<uint32_t> weights;
    std::boyer_moore_horspool_searcher<std::vector<uint32_t>::const_iterator> searcher;

    explicit Prepared(std::vector<uint32_t> query)
        : weights(std::move(query)), searcher(weights.cbegin(), weights.cend())
    { }
};

TextSearch::Query::Query(QString query, QLocale locale)
    : m_query(std::move(query)), m_locale(std::move(locale))
{
    PrimaryTable &table = primaryTable(m_locale);
    std::vector<uint32_t> weights;
    // Without weights of its own, or with units whose weights depend on context, the query is
    // searched in full everywhere.
    if (table.usable() && primaryWeights(table, m_query, weights) && !weights.empty())
        m_prepared = std::make_unique<Prepared>(std::move(weights));
}

TextSearch::Query::~Query() = default;

bool TextSearch::Query::isContainedIn(QStringView text) const
{
    if (m_query.isEmpty() || text.isEmpty())
        return false;
    if (m_prepared) {
        // A match under the collation is a run of characters whose weights are the query's, so
        // a text whose weights hold no such run cannot match. Boundaries are left to the full
        // search.
        thread_local std::vector<uint32_t> weights;
        if (primaryWeights(primaryTable(m_locale), text, weights) &&
            std::search(weights.cbegin(), weights.cend(), m_prepared->searcher) == weights.cend())
            return false;
    }
    return contains(text, m_query, m_locale);
}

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
