/*
 * Qt Test cases that pin down how text is classified, trimmed, split into grapheme clusters and
 * words, compared, searched and matched against ICU patterns. Most tests come in pairs: the slot
 * ending in _data fills a table, and Qt Test runs the slot of the same name once per row, fetching
 * columns by name, so names and column types must agree in both. Structured results are flattened
 * into one string, such as flag letters or pieces joined with "|", so a row can state them as a
 * literal. The search tests hold three routes to the same answer: a one-off search, a prepared
 * query on one text, and a prepared query on several texts joined by a separator.
 */
#include "support/CanonicalText.h"
#include "support/Graphemes.h"
#include "support/IcuRegex.h"
#include "support/TextSearch.h"
#include "support/UnicodeProperties.h"
#include "support/WordBoundaries.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace tarvex;

// Qt Test runs private slots as tests and treats those ending in _data as table builders, so a new
// test has to be declared in that section. The class has no fields, so the tests share no object
// state and don't rely on the order they run in.
class UnicodeTextTest : public QObject
{
    Q_OBJECT
private slots:
    void classifiesScalars_data();
    void classifiesScalars();
    void trimsWhitespaceAndNewlines_data();
    void trimsWhitespaceAndNewlines();
    void countsScalarsNotCodeUnits();
    void splitsGraphemeClusters_data();
    void splitsGraphemeClusters();
    void cutsAtClusterBoundaries();
    void comparesCanonicalForms();
    void searchesIgnoringCaseAndDiacritics_data();
    void searchesIgnoringCaseAndDiacritics();
    void searchesJoinedTextsOneByOne_data();
    void searchesJoinedTextsOneByOne();
    void joinedSearchAgreesWithSearchingEachText_data();
    void joinedSearchAgreesWithSearchingEachText();
    void matchesIcuRegularExpressions_data();
    void matchesIcuRegularExpressions();
    void reportsRegexMatchOffsets();
    void splitsWords_data();
    void splitsWords();
};

// A dot in a row means the property must be absent, so a row fails on a property wrongly set as
// well as on one that is missing.
void UnicodeTextTest::classifiesScalars_data()
{
    // Qt Test checks the type of each streamed value against its column. The u suffix on the
    // scalars is therefore needed: a plain 0x61 would be an int and stop the test.
    QTest::addColumn<uint>("scalar");
    // Letters: Alphabetic, White_Space, numeric type, Z, Cc, Cf, whitespace-or-newline.
    QTest::addColumn<QString>("flags");

    QTest::newRow("latin letter") << 0x61u << "A......";
    QTest::newRow("accented letter") << 0xE9u << "A......";
    QTest::newRow("digit") << 0x35u << "..N....";
    QTest::newRow("arabic-indic digit") << 0x661u << "..N....";
    QTest::newRow("vulgar fraction") << 0xBDu << "..N....";
    // Alphabetic and numeric don't exclude each other. U+2160 and U+4E00 have both, while U+5B66
    // shows that a han character isn't numeric as such.
    QTest::newRow("roman numeral") << 0x2160u << "A.N....";
    QTest::newRow("han numeral") << 0x4E00u << "A.N....";
    QTest::newRow("han character") << 0x5B66u << "A......";
    QTest::newRow("combining accent") << 0x301u << ".......";
    QTest::newRow("space") << 0x20u << ".W.Z..T";
    // Line feed, tab and next line are White_Space but belong to category Cc, not Z, so a test for
    // separators alone would miss them.
    QTest::newRow("line feed") << 0x0Au << ".W..C.T";
    QTest::newRow("tab") << 0x09u << ".W..C.T";
    QTest::newRow("next line") << 0x85u << ".W..C.T";
    QTest::newRow("no-break space") << 0xA0u << ".W.Z..T";
    QTest::newRow("ideographic space") << 0x3000u << ".W.Z..T";
    QTest::newRow("line separator") << 0x2028u << ".W.Z..T";
    // U+200B is a format character in spite of its name: neither White_Space nor a separator. The
    // trimming rows rely on the same rule when they keep it.
    QTest::newRow("zero width space") << 0x200Bu << ".....F.";
    QTest::newRow("zero width joiner") << 0x200Du << ".....F.";
    QTest::newRow("byte order mark") << 0xFEFFu << ".....F.";
    QTest::newRow("mongolian vowel separator") << 0x180Eu << ".....F.";
    QTest::newRow("bell") << 0x07u << "....C..";
    QTest::newRow("emoji") << 0x1F600u << ".......";
    QTest::newRow("full stop") << 0x2Eu << ".......";
}

void UnicodeTextTest::classifiesScalars()
{
    QFETCH(uint, scalar);
    QFETCH(QString, flags);
    const char32_t c = scalar;
    // The seven appends follow the letter order of the flags column, which makes their order part
    // of the row format. Comparing one string shows all the properties at once when a row fails,
    // where separate checks would stop at the first.
    QString actual;
    actual += UnicodeProperties::isAlphabetic(c) ? u'A' : u'.';
    actual += UnicodeProperties::isWhiteSpace(c) ? u'W' : u'.';
    actual += UnicodeProperties::hasNumericType(c) ? u'N' : u'.';
    actual += UnicodeProperties::isSeparator(c) ? u'Z' : u'.';
    actual += UnicodeProperties::isControl(c) ? u'C' : u'.';
    actual += UnicodeProperties::isFormat(c) ? u'F' : u'.';
    actual += UnicodeProperties::isWhitespaceOrNewline(c) ? u'T' : u'.';
    QCOMPARE(actual, flags);
}

void UnicodeTextTest::trimsWhitespaceAndNewlines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");

    QTest::newRow("spaces and line feed") << "  a b \n"
                                          << "a b";
    QTest::newRow("ideographic and no-break spaces")
        << QString::fromUtf8("\u3000标题\u00A0") << QString::fromUtf8("标题");
    // A tab, a carriage return and U+0085 stand before the x and a paragraph separator after it,
    // so both the control and the separator kind of whitespace have to go.
    QTest::newRow("controls and separators") << QString::fromUtf8("\t\r\u0085x\u2029") << "x";
    // U+200B isn't whitespace here: it stops the trim at the left end, while the ordinary space at
    // the right end is still removed.
    QTest::newRow("zero width space stays")
        << QString::fromUtf8("\u200Bx ") << QString::fromUtf8("\u200Bx");
    QTest::newRow("only spaces") << "   "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    // The emoji is a surrogate pair, and both of its code units must survive next to the trimmed
    // spaces.
    QTest::newRow("emoji kept") << QString::fromUtf8(" 😀 ") << QString::fromUtf8("😀");
}

void UnicodeTextTest::trimsWhitespaceAndNewlines()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(UnicodeProperties::trimmedWhitespaceAndNewlines(text), trimmed);
}

void UnicodeTextTest::countsScalarsNotCodeUnits()
{
    const QString emoji = QString::fromUtf8("😀😀a");
    // Each emoji takes two UTF-16 code units and the letter one: 2 + 2 + 1 = 5 units, but three
    // scalars.
    QCOMPARE(emoji.size(), 5);
    QCOMPARE(UnicodeProperties::scalarCount(emoji), 3);
    QCOMPARE(UnicodeProperties::scalars(emoji), (QList<char32_t>{0x1F600, 0x1F600, 0x61}));
    QCOMPARE(UnicodeProperties::firstScalar(emoji), char32_t(0x1F600));
    // Empty text gives scalar 0 instead of failing, so a caller needs no check for emptiness
    // first.
    QCOMPARE(UnicodeProperties::firstScalar(u""), char32_t(0));
    // An unpaired surrogate is one replacement scalar.
    QCOMPARE(UnicodeProperties::scalars(QString(QChar(0xD800)) + u'a'),
             (QList<char32_t>{0xFFFD, 0x61}));
}

// The expected clusters are separated by "|", so a text in this table can't hold that character
// itself.
void UnicodeTextTest::splitsGraphemeClusters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clusters");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ascii") << "abc"
                           << "a|b|c";
    QTest::newRow("combining accent")
        << QString::fromUtf8("Cafe\u0301!") << QString::fromUtf8("C|a|f|e\u0301|!");
    // Flags are pairs of regional indicators. Four indicators in a row must break after the
    // second, which takes counting them from the start of the run and not just looking at two
    // neighbours.
    QTest::newRow("flags") << QString::fromUtf8("🇨🇳🇺🇸") << QString::fromUtf8("🇨🇳|🇺🇸");
    // Zero width joiners tie three emoji into one cluster, and the x after them must not be drawn
    // in.
    QTest::newRow("zwj family") << QString::fromUtf8("👨‍👩‍👧x")
                                << QString::fromUtf8("👨‍👩‍👧|x");
    QTest::newRow("skin tone") << QString::fromUtf8("👍🏽") << QString::fromUtf8("👍🏽");
    // CR LF is a single cluster, so a cut can't leave a lone carriage return behind.
    QTest::newRow("carriage return line feed") << "a\r\nb"
                                               << "a|\r\n|b";
    // A leading consonant, a vowel and a trailing consonant form one syllable and stay one
    // cluster, although they are three scalars.
    QTest::newRow("hangul jamo") << QString::fromUtf8("\u1100\u1161\u11A8")
                                 << QString::fromUtf8("\u1100\u1161\u11A8");
    QTest::newRow("han") << QString::fromUtf8("他走了。") << QString::fromUtf8("他|走|了|。");
}

void UnicodeTextTest::splitsGraphemeClusters()
{
    QFETCH(QString, text);
    QFETCH(QString, clusters);
    // QString::split turns an empty string into a list with one empty entry, so the empty row
    // needs its own case to expect no clusters at all.
    const QStringList expected = clusters.isEmpty() ? QStringList() : clusters.split(u'|');
    QCOMPARE(Graphemes::clusters(text), expected);
    QCOMPARE(Graphemes::count(text), expected.size());
    // The end of the text counts as a boundary. constLast needs a list with at least one entry, so
    // even empty text must report a boundary, at 0.
    QCOMPARE(Graphemes::boundaries(text).constLast(), text.size());
}

void UnicodeTextTest::cutsAtClusterBoundaries()
{
    // A title of 201 user-perceived characters, each two or more code units, cut to 200.
    QString title;
    // Even positions get the emoji and odd ones the accented e. Both are two code units long, so
    // the title has 402 units, and a cut counted in units would keep only 100 of the 200
    // characters.
    for (int i = 0; i < 201; ++i)
        title += i % 2 ? QString::fromUtf8("e\u0301") : QString::fromUtf8("😀");
    QCOMPARE(Graphemes::count(title), 201);
    const QString cut = Graphemes::prefix(title, 200);
    QCOMPARE(Graphemes::count(cut), 200);
    QVERIFY(title.startsWith(cut));
    // The 200th character is the one made at i = 199, an odd position, so the cut must end with
    // the e and its accent together.
    QVERIFY(cut.endsWith(QString::fromUtf8("e\u0301")));
    // A limit beyond the length gives the text back whole, and a limit of 0 gives an empty string.
    // QString treats null and empty as equal, so the second check accepts either.
    QCOMPARE(Graphemes::prefix(title, 500), title);
    QCOMPARE(Graphemes::prefix(title, 0), QString());

    // UTF-8 budgets never split a character.
    const QString mixed = QString::fromUtf8("中文e\u0301x");
    // The clusters take 3, 3, 3 and 1 bytes in UTF-8, so the possible cuts lie at 0, 3, 6, 9 and
    // 10. A budget of 2 is too small for the first character and gives an empty string. A budget
    // of 8 has room for the bare e, but not for its accent, and so falls back to 6.
    QCOMPARE(Graphemes::prefixWithinUtf8(mixed, 2), QString());
    QCOMPARE(Graphemes::prefixWithinUtf8(mixed, 5), QString::fromUtf8("中"));
    QCOMPARE(Graphemes::prefixWithinUtf8(mixed, 6), QString::fromUtf8("中文"));
    QCOMPARE(Graphemes::prefixWithinUtf8(mixed, 8), QString::fromUtf8("中文"));
    QCOMPARE(Graphemes::prefixWithinUtf8(mixed, 9), QString::fromUtf8("中文e\u0301"));
    QCOMPARE(Graphemes::prefixWithinUtf8(mixed, 100), mixed);

    // The first boundary at or after an offset.
    const QString text = QString::fromUtf8("a😀e\u0301b");
    // The boundaries of this text are 0, 1, 3, 5 and 6. Offset 2 lies inside the surrogate pair
    // and moves up to 3, offset 4 lies between the e and its accent and moves up to 5, and an
    // offset past the end is held to the text's size.
    QCOMPARE(Graphemes::boundaryAtOrAfter(text, 0), 0);
    QCOMPARE(Graphemes::boundaryAtOrAfter(text, 1), 1);
    QCOMPARE(Graphemes::boundaryAtOrAfter(text, 2), 3);
    QCOMPARE(Graphemes::boundaryAtOrAfter(text, 4), 5);
    QCOMPARE(Graphemes::boundaryAtOrAfter(text, 5), 5);
    QCOMPARE(Graphemes::boundaryAtOrAfter(text, 99), text.size());
}

void UnicodeTextTest::comparesCanonicalForms()
{
    const QString composed = QString::fromUtf8("Café");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    // QString compares code units, here four against five. This makes sure the two spellings
    // really differ in this source, without which the equivalence check below would prove nothing.
    QVERIFY(composed != decomposed);
    QVERIFY(CanonicalText::equivalent(composed, decomposed));
    QCOMPARE(CanonicalText::composed(decomposed), composed);
    QVERIFY(CanonicalText::isComposed(composed));
    QVERIFY(!CanonicalText::isComposed(decomposed));
    // Two hangul jamo compose to one syllable, so equivalence has to cover hangul composition as
    // well as accents.
    QVERIFY(CanonicalText::equivalent(QString::fromUtf8("\u1100\u1161"), QString::fromUtf8("가")));
    // Canonical equivalence doesn't fold case; ignoring case is left to the text search.
    QVERIFY(!CanonicalText::equivalent(u"a", u"A"));
    // The result must be exactly -1 or 1, not just negative or positive, and a longer text sorts
    // after its own prefix.
    QCOMPARE(CanonicalText::compare(u"a", u"b"), -1);
    QCOMPARE(CanonicalText::compare(u"b", u"a"), 1);
    QCOMPARE(CanonicalText::compare(u"ab", u"a"), 1);
    // Scalar order, not UTF-16 order: U+FF5E sorts before U+1F600 although its code unit is higher.
    const QString wave = QString::fromUtf8("\uFF5E");
    const QString emoji = QString::fromUtf8("😀");
    // QString::compare sees the high surrogate 0xD83D, which is below 0xFF5E. This line shows that
    // the pair tells the two orders apart.
    QVERIFY(QString::compare(wave, emoji) > 0);
    QCOMPARE(CanonicalText::compare(wave, emoji), -1);
}

// Each row is tried with the one-off search and with a prepared query, so an expectation here
// binds both.
void UnicodeTextTest::searchesIgnoringCaseAndDiacritics_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("contained");

    QTest::newRow("diacritic in text") << QString::fromUtf8("Café au lait") << "cafe"
                                       << "en" << true;
    QTest::newRow("case and diacritic")
        << QString::fromUtf8("Café") << QString::fromUtf8("CAFÉ") << "en" << true;
    QTest::newRow("decomposed text")
        << QString::fromUtf8("Cafe\u0301") << QString::fromUtf8("café") << "en" << true;
    QTest::newRow("diaeresis") << QString::fromUtf8("naïve idea") << "NAIVE"
                               << "en" << true;
    QTest::newRow("title case") << "Lesson Notes"
                                << "lesson notes"
                                << "en" << true;
    // Full-width letters match their ordinary forms, since collation treats width, like case, as a
    // minor difference.
    QTest::newRow("full width") << QString::fromUtf8("ＡＢＣ") << "abc"
                                << "en" << true;
    QTest::newRow("chinese") << QString::fromUtf8("英语课堂笔记") << QString::fromUtf8("课堂")
                             << "zh-Hans" << true;
    QTest::newRow("chinese under english locale")
        << QString::fromUtf8("英语课堂笔记") << QString::fromUtf8("笔记") << "en" << true;
    QTest::newRow("absent") << "Lesson notes"
                            << "xyz"
                            << "en" << false;
    QTest::newRow("other letter") << "abc"
                                  << "abd"
                                  << "en" << false;
    QTest::newRow("empty text") << ""
                                << "a"
                                << "en" << false;
    // An empty query is found nowhere, unlike with QString::contains, which reports an empty
    // string as contained.
    QTest::newRow("empty query") << "abc"
                                 << ""
                                 << "en" << false;
    // Characters without weight of their own, expansions and ligatures, and texts whose
    // characters collate by their neighbours: a prepared query must agree on each.
    QTest::newRow("soft hyphen") << QString::fromUtf8("co\u00ADoperation") << "cooperation"
                                 << "en" << true;
    // One character has to match two: the sharp s collates like ss, so a six-letter text contains
    // a seven-letter query. A shortcut that compares lengths would get this wrong.
    QTest::newRow("sharp s") << QString::fromUtf8("Straße") << "STRASSE"
                             << "en" << true;
    // The query covers the whole ligature and its match ends on a character boundary. The joined
    // searches below have rows where the query covers only half of it.
    QTest::newRow("ligature") << QString::fromUtf8("ﬁne print") << "fine"
                              << "en" << true;
    QTest::newRow("beside an emoji") << QString::fromUtf8("Physics 🚀 notes") << "notes"
                                     << "en" << true;
    QTest::newRow("thai") << QString::fromUtf8("เกม ใหม่") << QString::fromUtf8("ใหม่") << "th"
                          << true;
    QTest::newRow("digits") << "Room 404, floor 4"
                            << "404, FLOOR"
                            << "en" << true;
    // Both characters of the query occur in the text, but two others stand between them. Finding
    // each one somewhere isn't enough.
    QTest::newRow("ideographs apart")
        << QString::fromUtf8("能够测量") << QString::fromUtf8("能量") << "zh-Hans" << false;
    QTest::newRow("query longer than the text") << "abc"
                                                << "abcd"
                                                << "en" << false;
    // Roman numeral eight has four weights: many of them leave less room than two weights a
    // character, and the letters after them must still be weighed.
    QTest::newRow("many expansions before the match")
        << QString(1000, QChar(0x2177)) + QString(1500, u'a') + QStringLiteral("xyz") << "aaXYZ"
        << "en" << true;
}

void UnicodeTextTest::searchesJoinedTextsOneByOne_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("contained");

    // The empty text in the middle puts two joints side by side, and the search has to go on past
    // them to the third text.
    QTest::newRow("in a later text") << QStringList{"Physics", "", "Café au lait"} << "CAFE"
                                     << "en" << true;
    QTest::newRow("in none") << QStringList{"Physics", "Café au lait"} << "tea"
                             << "en" << false;
    // Run together, these two texts would hold the query. Only the joint between them keeps the
    // answer false.
    QTest::newRow("across two texts") << QStringList{"Physics", "物理"} << "physics物理"
                                      << "en" << false;
    // The joined string literally contains this query, joint included, yet neither text does, so
    // the answer must follow the separate texts.
    QTest::newRow("query holding the joint")
        << QStringList{"ab", "cd"} << QStringLiteral("b\uFFFEc") << "en" << false;
    // The first text's weights hold the query but the full search refuses half a ligature.
    QTest::newRow("after a weights-only match")
        << QStringList{QStringLiteral("\uFB01ne"), "of"} << "f"
        << "en" << true;
    // No later text holds an f, so a search that took the matching weights as proof would wrongly
    // answer true here.
    QTest::newRow("weights-only match alone")
        << QStringList{QStringLiteral("\uFB01ne"), "xyz"} << "f"
        << "en" << false;
    // "ch" is one letter in Czech: texts and queries with an "h" collate by their neighbours.
    QTest::newRow("contraction, no match") << QStringList{"chata", "ahoj"} << "c"
                                           << "cs" << false;
    // In the second text the c is followed by u and is a letter of its own, so the plain query
    // matches there although it doesn't in the first text.
    QTest::newRow("contraction, match") << QStringList{"chata", "cukr"} << "c"
                                        << "cs" << true;
    QTest::newRow("contraction in the query") << QStringList{"cukr", "chata"} << "ch"
                                              << "cs" << true;
    QTest::newRow("prefix characters") << QStringList{"abc", QString::fromUtf8("เกม ใหม่")}
                                       << QString::fromUtf8("ใหม่") << "th" << true;
    QTest::newRow("ideographs across texts")
        << QStringList{QString::fromUtf8("能够"), QString::fromUtf8("量子")}
        << QString::fromUtf8("能量") << "zh-Hans" << false;
    // Here both characters stand side by side inside the second text, the counterpart to the row
    // above where they lie in different texts.
    QTest::newRow("ideographs in one text")
        << QStringList{QString::fromUtf8("能够"), QString::fromUtf8("动能量子")}
        << QString::fromUtf8("能量") << "zh-Hans" << true;
    // A combining accent has no primary weight: the run of weights goes on past it.
    QTest::newRow("accent inside the match")
        << QStringList{"tea", QStringLiteral("ca\u0301fe\u0301")} << "CAFE"
        << "en" << true;
    // The match ends with the last character of the joined string, where no joint follows to close
    // the text.
    QTest::newRow("match at the very end") << QStringList{"xyz", "abc"} << "bc"
                                           << "en" << true;
    // The run matches b and c and then the string ends, so the search must give up on the d
    // without reading on.
    QTest::newRow("run cut by the end") << QStringList{"xyz", "abc"} << "bcd"
                                        << "en" << false;
}

void UnicodeTextTest::joinedSearchAgreesWithSearchingEachText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("en") << "en";
    QTest::newRow("cs") << "cs";
    QTest::newRow("zh-Hans") << "zh-Hans";
}

// Many small texts of characters whose weights are tricky (expansions, ligatures, accents
// without weights of their own, contractions, ideographs of two weights, the joint's neighbours
// U+FFFD and U+FFFF), searched joined and one by one.
void UnicodeTextTest::joinedSearchAgreesWithSearchingEachText()
{
    QFETCH(QString, locale);
    // The joint isn't among these characters, because a text holding it would be read as two. Each
    // character is one code unit, so picking by index can't cut a surrogate pair; adding one
    // beyond U+FFFF would break that.
    const QString alphabet =
        QStringLiteral("aAcChHfFiI \u00E9\u0301\uFB01\u2177\u00DF\u80FD\u91CF\uFFFD\uFFFF\u00E6e");
    // A fixed seed makes a failure repeatable. It comes from the length of the locale name: en and
    // cs both get 9 and so search the same texts under different collation rules, while zh-Hans
    // gets 14.
    QRandomGenerator random(7 + locale.size());
    // The upper bound of bounded is exclusive, so lengths run from 0 to longest and empty texts
    // turn up among the others.
    const auto text = [&](int longest) {
        QString made;
        for (int length = int(random.bounded(longest + 1)); length > 0; --length)
            made += alphabet[random.bounded(alphabet.size())];
        return made;
    };
    for (int round = 0; round < 400; ++round) {
        QStringList texts;
        for (int count = 1 + int(random.bounded(4)); count > 0; --count)
            texts.append(text(8));
        QString query = text(3);
        // A length drawn from 0 to 3 leaves about a quarter of the queries empty. They are
        // replaced, since an empty query matches nothing and would waste the round.
        if (query.isEmpty())
            query = QStringLiteral("a");
        // The one-off search on each text gives the reference answer that the joined search has to
        // reproduce.
        const bool inAny = std::any_of(texts.cbegin(), texts.cend(), [&](const QString &one) {
            return TextSearch::contains(one, query, QLocale(locale));
        });
        const TextSearch::Query prepared(query, QLocale(locale));
        // QFAIL leaves the test at the first mismatch and prints the query and the texts, which
        // are enough to turn the case into a fixed row.
        if (prepared.isContainedInJoined(texts.join(TextSearch::Query::joint)) != inAny)
            QFAIL(qPrintable(QStringLiteral("\"%1\" in \"%2\"")
                                 .arg(query, texts.join(QStringLiteral("\", \"")))));
    }
}

void UnicodeTextTest::searchesJoinedTextsOneByOne()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, query);
    QFETCH(QString, locale);
    QFETCH(bool, contained);
    // Searching text by text comes first: if this check fails, the row's expectation is in
    // question and not the joined search.
    const bool inAny = std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
        return TextSearch::contains(text, query, QLocale(locale));
    });
    QCOMPARE(inAny, contained);
    const TextSearch::Query prepared(query, QLocale(locale));
    const QString joined = texts.join(TextSearch::Query::joint);
    QCOMPARE(prepared.isContainedInJoined(joined), contained);
    // The repeated call uses the same prepared query, so whatever the first search left behind in
    // it must not change the answer.
    QCOMPARE(prepared.isContainedInJoined(joined), contained);
}

void UnicodeTextTest::searchesIgnoringCaseAndDiacritics()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QString, locale);
    QFETCH(bool, contained);
    QCOMPARE(TextSearch::contains(text, query, QLocale(locale)), contained);
    // The locale is given once, when the query is prepared, and holds for both searches made with
    // it.
    const TextSearch::Query prepared(query, QLocale(locale));
    QCOMPARE(prepared.isContainedIn(text), contained);
    // The same query again, now that the weights it met are known.
    QCOMPARE(prepared.isContainedIn(text), contained);
}

void UnicodeTextTest::matchesIcuRegularExpressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("abbreviation");

    QTest::newRow("title") << "Dr." << true;
    QTest::newRow("title in lower case") << "we met dr." << true;
    QTest::newRow("et cetera") << "apples, pears etc." << true;
    QTest::newRow("initial") << "A." << true;
    // The (?i) at the start of the pattern also covers its [A-Z] branch, so a lower-case single
    // letter before the final stop counts as an initial.
    QTest::newRow("lower-case initial") << "plan a." << true;
    QTest::newRow("letter sequence") << "See e.g." << true;
    QTest::newRow("sentence end") << "Smith left." << false;
    QTest::newRow("number") << "It costs 3." << false;
    // The final r before the stop isn't taken as an initial, because there is no word boundary
    // inside the word.
    QTest::newRow("longer word") << "Mister." << false;
    // Every branch of the pattern ends with $, so an abbreviation followed by more text doesn't
    // count.
    QTest::newRow("not at end") << "Dr. Smith" << false;
}

void UnicodeTextTest::matchesIcuRegularExpressions()
{
    QFETCH(QString, text);
    QFETCH(bool, abbreviation);
    // Being static, the pattern is compiled once and shared by all the rows.
    static const IcuRegex pattern(QStringLiteral(
        R"((?i)\b(?:Mr|Mrs|Ms|Dr|Prof|Sr|Jr|St|vs|etc|Fig|No|Inc|Ltd)\.$|\b[A-Z]\.$|\b(?:[A-Za-z]\.){2,}$)"));
    // An invalid pattern matches nothing, as the offsets test shows, so without this check the
    // rows expecting false would pass on a broken pattern.
    QVERIFY(pattern.isValid());
    QCOMPARE(pattern.containsMatch(text), abbreviation);
}

void UnicodeTextTest::reportsRegexMatchOffsets()
{
    const IcuRegex runs(QStringLiteral("b+"));
    // A range is an offset and a length: the first run of b starts at 2 and is 3 long. With a
    // start of 5 the next run is reported at 6, counted from the beginning of the text and not
    // from where the search began.
    QCOMPARE(runs.find(u"aabbbcb"), (TextRange{2, 3}));
    QCOMPARE(runs.find(u"aabbbcb", 5), (TextRange{6, 1}));
    QVERIFY(!runs.find(u"aabbbc", 5));
    // A start past the end of the text gives no match instead of an error.
    QVERIFY(!runs.find(u"abc", 9));
    // Offsets are UTF-16 code units.
    QCOMPARE(IcuRegex(QStringLiteral("x")).find(QString::fromUtf8("😀x")), (TextRange{2, 1}));
    QVERIFY(IcuRegex(QStringLiteral("\\p{Han}+")).matchesEntirely(QString::fromUtf8("中文")));
    // The two han characters would satisfy a plain search; the trailing letter is what makes the
    // entire match fail.
    QVERIFY(!IcuRegex(QStringLiteral("\\p{Han}+")).matchesEntirely(QString::fromUtf8("中文a")));

    const IcuRegex broken(QStringLiteral("(unclosed"));
    QVERIFY(!broken.isValid());
    // The searched text equals the broken pattern, so this also rules out falling back to a
    // literal search when compiling fails.
    QVERIFY(!broken.containsMatch(u"(unclosed"));
    QVERIFY(!broken.matchesEntirely(u"(unclosed"));
    // A copy must be usable by itself while the original still exists.
    const IcuRegex copy = runs;
    QVERIFY(copy.containsMatch(u"b"));
}

void UnicodeTextTest::splitsWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("words");

    // An apostrophe between letters stays inside its word while a hyphen separates two, and spaces
    // and punctuation aren't reported as words.
    QTest::newRow("english at spaces and punctuation") << "Hello, world! It's well-known."
                                                       << "en"
                                                       << "Hello|world|It's|well|known";
    // A point between digits belongs to the number, so 3.5 is one word.
    QTest::newRow("english number") << "It costs 3.5 dollars"
                                    << "en"
                                    << "It|costs|3.5|dollars";
    // There are no spaces to go by here, so the expected words can only come from a dictionary, as
    // in the Japanese row.
    QTest::newRow("chinese dictionary words")
        << QString::fromUtf8("我们今天学习英语。") << "zh-Hans"
        << QString::fromUtf8("我们|今天|学习|英语");
    QTest::newRow("japanese dictionary words")
        << QString::fromUtf8("私は学生です") << "ja" << QString::fromUtf8("私|は|学生|です");
    QTest::newRow("french elision")
        << QString::fromUtf8("l'école est là") << "fr" << QString::fromUtf8("l'école|est|là");
    QTest::newRow("only punctuation") << " ... "
                                      << "en"
                                      << "";
    // A language tag that can't be read must not stop the splitting; the words still come out.
    QTest::newRow("unreadable language tag") << "two words"
                                             << "not a tag!"
                                             << "two|words";
    QTest::newRow("empty") << ""
                           << "en"
                           << "";
}

void UnicodeTextTest::splitsWords()
{
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, words);
    QStringList actual;
    qsizetype previousEnd = 0;
    for (const TextRange &range : WordBoundaries::words(text, language)) {
        // Ranges must come in text order without overlap. Gaps are allowed, since the spaces and
        // punctuation between words are left out.
        QVERIFY(range.offset >= previousEnd);
        previousEnd = range.offset + range.length;
        actual << text.sliced(range.offset, range.length);
    }
    // Joining an empty list gives an empty string, which is how the rows without words state their
    // result.
    QCOMPARE(actual.join(u'|'), words);
}

QTEST_GUILESS_MAIN(UnicodeTextTest)
#include "tst_unicode_text.moc"
