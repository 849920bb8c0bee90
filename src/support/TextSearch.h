#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <memory>

namespace tarvex {

// Localised containment that ignores case and diacritics (ICU string search at primary
// collation strength in the given locale): "Café" contains "cafe" and "CAFÉ".
class TextSearch
{
public:
    // An empty query is contained nowhere; callers that treat an empty query as "match all"
    // decide that before asking.
    static bool contains(QStringView text, QStringView query,
                         const QLocale &locale = QLocale::system());

    // One query looked for in many texts, with the answers of contains(). A text is first
    // compared by the primary collation weights of its characters, which rules most texts out
    // at a fraction of the cost of a string search; only a text that may hold the query is
    // searched in full. Texts with characters whose weights depend on their neighbours (the
    // collation's contractions and prefixes) are always searched in full. A query is used on
    // the thread that made it.
    class Query
    {
    public:
        explicit Query(QString query, QLocale locale = QLocale::system());
        ~Query();
        Query(const Query &) = delete;
        Query &operator=(const Query &) = delete;

        bool isContainedIn(QStringView text) const;

        // Whether any of the texts joined by `joint` contains the query: the answer of
        // isContainedIn() asked of each text, far quicker for many texts. U+FFFE collates as a
        // primary weight of its own, so a query that holds no joint cannot match across two
        // texts.
        static constexpr QChar joint = QChar(0xFFFE);
        bool isContainedInJoined(QStringView texts) const;

    private:
        struct Prepared;
        QString m_query;
        QLocale m_locale;
        std::unique_ptr<Prepared> m_prepared;
    };
};

} // namespace tarvex
