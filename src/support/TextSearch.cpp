#include "support/TextSearch.h"

#include "support/IcuText.h"

#include <QHash>

#include <unicode/tblcoll.h>
#include <unicode/usearch.h>

#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>

#include <algorithm>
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
// first use. A code unit is unsafe when it is half of a surrogate pair or marks a contraction
// or a prefix mapping: a text without such units collates exactly as its units do one by one.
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
            m_kinds[unit] = Kind::unsafe;
    }

    // Collation rules that make weights ignorable at the primary level need the full search.
    bool usable() const { return !m_shifted; }

    // The 16-bit primary weights of every unit of `text`, one QChar each, so that the search
    // among them is the string library's own; false when the text holds an unsafe unit.
    bool weigh(QStringView text, QString &weights)
    {
        weights.resize(0);
        return append(text, weights);
    }

    // The weights of `text` after those `weights` holds; nothing is added for an unsafe text.
    bool append(QStringView text, QString &weights)
    {
        // Room for two weights per unit (most units have one, ideographs two) is kept for the
        // units still to come, so that those are written unchecked; the rare unit with more
        // makes room for itself and keeps that promise.
        const qsizetype start = weights.size();
        weights.resize(start + text.size() * 2 + 8);
        char16_t *out = reinterpret_cast<char16_t *>(weights.data()) + start;
        char16_t *end = reinterpret_cast<char16_t *>(weights.data()) + weights.size();
        // Plain pointers in the loop: the compiler cannot tell that the weights written do not
        // change the tables, and would read their addresses again for every unit.
        const uint32_t *const fast = m_fast.data();
        const char16_t *const stop = text.utf16() + text.size();
        for (const char16_t *in = text.utf16(); in != stop; ++in) {
            const char16_t unit = *in;
            if (const uint32_t packed = fast[unit]) {
                *out = char16_t(packed);
                out[1] = char16_t(packed >> 16);
                out += packed >> 16 ? 2 : 1;
                continue;
            }
            Kind kind = m_kinds[unit];
            if (kind == Kind::unknown) {
                learn(unit);
                kind = m_kinds[unit];
            }
            if (kind == Kind::unsafe) {
                weights.truncate(start);
                return false;
            }
            if (kind == Kind::none)
                continue;
            const qsizetype count = kind == Kind::single ? 1 : m_pool[m_values[unit]];
            const qsizetype needed = count + 2 * (stop - in - 1) + 8;
            if (end - out < needed) {
                const qsizetype used = out - reinterpret_cast<char16_t *>(weights.data());
                weights.resize(std::max(weights.size() * 2, used + needed));
                out = reinterpret_cast<char16_t *>(weights.data()) + used;
                end = reinterpret_cast<char16_t *>(weights.data()) + weights.size();
            }
            if (kind == Kind::single) {
                *out++ = char16_t(m_values[unit]);
            } else {
                const uint32_t first = m_values[unit] + 1;
                for (qsizetype index = 0; index < count; ++index)
                    *out++ = char16_t(m_pool[first + index]);
            }
        }
        weights.truncate(out - reinterpret_cast<char16_t *>(weights.data()));
        return true;
    }

    // Whether a unit may start a run of the query's weights: `no` for most units, `maybe` for
    // those whose weights hold the query's first weight (followed by its second, where the unit
    // has more), `ask` for the joint and for units not learned yet or unsafe, which the scan
    // looks at more closely.
    enum class Start : uint8_t { no, maybe, ask };

    // The start of every unit for `query`'s weights, as far as the units are known now.
    std::vector<Start> starts(QStringView query) const
    {
        std::vector<Start> starts(0x10000, Start::ask);
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            if (unit != TextSearch::Query::joint.unicode() && m_kinds[unit] != Kind::unknown &&
                m_kinds[unit] != Kind::unsafe)
                starts[unit] = startOf(char16_t(unit), query);
        }
        return starts;
    }

    // Whether any of the texts joined by the joint holds a run of the query's weights of its
    // own, or has an unsafe unit: `searchInFull` answers for each such text, until one of them
    // answers true. A single pass over the units, most of them ruled out by one look-up in
    // `starts`, which learns the units it had to ask about. The answer is that of weighing every
    // text and searching the query's weights among each text's weights.
    template <class SearchInFull>
    bool searchJoined(QStringView texts, QStringView query, std::vector<Start> &starts,
                      SearchInFull searchInFull)
    {
        constexpr char16_t joint = TextSearch::Query::joint.unicode();
        const char16_t *const stop = texts.utf16() + texts.size();
        const Start *const start = starts.data();
        const char16_t *pieceStart = texts.utf16();
        for (const char16_t *in = pieceStart; in != stop; ++in) {
            // Most units are ruled out here, four at a time with one branch.
            while (stop - in >= 4 && (uint8_t(start[in[0]]) | uint8_t(start[in[1]]) |
                                      uint8_t(start[in[2]]) | uint8_t(start[in[3]])) == 0)
                in += 4;
            if (in == stop)
                break;
            const char16_t unit = *in;
            Start kind = start[unit];
            if (kind == Start::no)
                continue;
            if (kind == Start::ask) {
                if (unit == joint) {
                    pieceStart = in + 1;
                    continue;
                }
                if (m_kinds[unit] == Kind::unknown)
                    learn(unit);
                if (m_kinds[unit] != Kind::unsafe) {
                    kind = startOf(unit, query);
                    starts[unit] = kind;
                    if (kind == Start::no)
                        continue;
                }
            }
            // A text with an unsafe unit, or one with a run of the query's weights from here,
            // is searched in full; the rest of it need not be scanned any more.
            if (kind == Start::ask || runFrom(in, stop, query)) {
                const char16_t *pieceEnd = in;
                while (pieceEnd != stop && *pieceEnd != joint)
                    ++pieceEnd;
                if (searchInFull(QStringView(pieceStart, pieceEnd - pieceStart)))
                    return true;
                if (pieceEnd == stop)
                    break;
                in = pieceEnd;
                pieceStart = pieceEnd + 1;
            }
        }
        return false;
    }

private:
    enum class Kind : uint8_t { unknown, none, single, several, unsafe };

    // The weights of a learned unit with one or more of them.
    std::pair<const uint32_t *, qsizetype> weightsOf(char16_t unit) const
    {
        if (m_kinds[unit] == Kind::single)
            return {&m_values[unit], 1};
        return {&m_pool[m_values[unit] + 1], qsizetype(m_pool[m_values[unit]])};
    }

    // The start of a learned unit that is not unsafe.
    Start startOf(char16_t unit, QStringView query) const
    {
        if (m_kinds[unit] == Kind::none)
            return Start::no;
        const auto [weights, count] = weightsOf(unit);
        for (qsizetype index = 0; index < count; ++index) {
            if (weights[index] == query[0].unicode() && (index + 1 == count || query.size() == 1 ||
                                                         weights[index + 1] == query[1].unicode()))
                return Start::maybe;
        }
        return Start::no;
    }

    // Whether the weights of the units from `in` to the end of its text, from one of the first
    // unit's weights on, start with the query's; true too where an unsafe unit comes first,
    // since its text is then searched in full anyway.
    bool runFrom(const char16_t *in, const char16_t *stop, QStringView query)
    {
        const qsizetype firstCount = weightsOf(*in).second;
        for (qsizetype from = 0; from < firstCount; ++from) {
            // Looked up again each time: learning a unit below may move the weights.
            const uint32_t *const first = weightsOf(*in).first;
            qsizetype matched = 0;
            bool mismatch = false;
            for (qsizetype index = from; index < firstCount && matched < query.size(); ++index) {
                if (first[index] != query[matched++].unicode()) {
                    mismatch = true;
                    break;
                }
            }
            if (mismatch)
                continue;
            for (const char16_t *next = in + 1; matched < query.size(); ++next) {
                if (next == stop || *next == TextSearch::Query::joint)
                    break;
                if (m_kinds[*next] == Kind::unknown)
                    learn(*next);
                const Kind kind = m_kinds[*next];
                if (kind == Kind::unsafe)
                    return true;
                if (kind == Kind::none)
                    continue;
                const auto [weights, count] = weightsOf(*next);
                for (qsizetype index = 0; index < count && matched < query.size(); ++index) {
                    if (weights[index] != query[matched++].unicode()) {
                        mismatch = true;
                        break;
                    }
                }
                if (mismatch)
                    break;
            }
            if (!mismatch && matched == query.size())
                return true;
        }
        return false;
    }

    // A contraction applies only where all of its units are present, so marking one of them
    // is enough: the units that complete it, or a noncharacter that starts it (the collation
    // keeps its index boundaries as contractions of U+FDD0 and U+FDD1 with letters and digits).
    void markUnsafe(const icu::UnicodeString &text)
    {
        const char16_t first = text.charAt(0);
        if (text.length() == 1 || (first >= 0xFDD0 && first <= 0xFDEF)) {
            m_kinds[first] = Kind::unsafe;
            return;
        }
        for (int32_t index = 1; index < text.length(); ++index)
            m_kinds[text.charAt(index)] = Kind::unsafe;
    }

    void learn(char16_t unit)
    {
        std::vector<uint32_t> primaries;
        UErrorCode status = U_ZERO_ERROR;
        UCollationElements *elements =
            ucol_openElements(m_collator.toUCollator(), &unit, 1, &status);
        for (int32_t order = ucol_next(elements, &status);
             U_SUCCESS(status) && order != UCOL_NULLORDER; order = ucol_next(elements, &status)) {
            if (const uint32_t primary = ucol_primaryOrder(order); primary != 0)
                primaries.push_back(primary);
        }
        ucol_closeElements(elements);
        if (U_FAILURE(status)) {
            m_kinds[unit] = Kind::unsafe;
        } else if (primaries.empty()) {
            m_kinds[unit] = Kind::none;
        } else if (primaries.size() == 1) {
            m_kinds[unit] = Kind::single;
            m_values[unit] = primaries.front();
            m_fast[unit] = primaries.front();
        } else {
            m_kinds[unit] = Kind::several;
            m_values[unit] = uint32_t(m_pool.size());
            m_pool.push_back(uint32_t(primaries.size()));
            m_pool.insert(m_pool.end(), primaries.begin(), primaries.end());
            if (primaries.size() == 2)
                m_fast[unit] = primaries[0] | primaries[1] << 16;
        }
    }

    icu::RuleBasedCollator &m_collator;
    bool m_shifted = false;
    std::vector<Kind> m_kinds = std::vector<Kind>(0x10000, Kind::unknown);
    // The weight of a single-weight unit, or where a unit's count and weights start in m_pool.
    std::vector<uint32_t> m_values = std::vector<uint32_t>(0x10000, 0);
    std::vector<uint32_t> m_pool;
    // The weights of each unit with one or two of them again, the second in the upper half, 0
    // for any other unit: most units of most texts are found with this one look-up.
    std::vector<uint32_t> m_fast = std::vector<uint32_t>(0x10000, 0);
};

PrimaryTable &primaryTable(const QLocale &locale)
{
    thread_local QHash<QString, std::shared_ptr<PrimaryTable>> tables;
    auto &made = tables[locale.bcp47Name()];
    if (!made)
        made = std::make_shared<PrimaryTable>(collator(locale));
    return *made;
}

} // namespace

struct TextSearch::Query::Prepared
{
    PrimaryTable &table;
    QString weights;
    // Which units may start a run of the weights, made on the first search of joined texts.
    std::vector<PrimaryTable::Start> starts = {};
};

TextSearch::Query::Query(QString query, QLocale locale)
    : m_query(std::move(query)), m_locale(std::move(locale))
{
    PrimaryTable &table = primaryTable(m_locale);
    QString weights;
    // Without weights of its own, or with units whose weights depend on context, the query is
    // searched in full everywhere.
    if (table.usable() && table.weigh(m_query, weights) && !weights.isEmpty())
        m_prepared = std::make_unique<Prepared>(Prepared{table, std::move(weights)});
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
        thread_local QString weights;
        if (m_prepared->table.weigh(text, weights) &&
            !QStringView(weights).contains(m_prepared->weights))
            return false;
    }
    return contains(text, m_query, m_locale);
}

bool TextSearch::Query::isContainedInJoined(QStringView texts) const
{
    if (m_query.isEmpty() || texts.isEmpty())
        return false;
    if (!m_prepared) {
        if (!m_query.contains(joint))
            return contains(texts, m_query, m_locale);
        for (const QStringView text : texts.tokenize(joint)) {
            if (contains(text, m_query, m_locale))
                return true;
        }
        return false;
    }
    // A run of the query's weights inside one text is searched in full in that text alone,
    // which is far cheaper than a full search of all the texts joined: their weights rarely
    // match by chance.
    if (m_prepared->starts.empty())
        m_prepared->starts = m_prepared->table.starts(m_prepared->weights);
    const auto searchInFull = [&](QStringView text) { return contains(text, m_query, m_locale); };
    return m_prepared->table.searchJoined(texts, m_prepared->weights, m_prepared->starts,
                                          searchInFull);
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
