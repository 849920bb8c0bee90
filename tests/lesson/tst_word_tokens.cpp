/*
 * Checks how caption text is cut into words and gaps, and how a chosen word is compared and
 * hashed. The table in tokenize_data gives text, language and expected tokens; tokenize() compares
 * a row with its compact description and then applies rules that hold whatever the row expects.
 * The remaining tests cover isSpace() on mixed white space and the use of WordSelection as a set
 * key.
 */
#include "LessonTestPrinting.h"
#include "lesson/WordSelection.h"
#include "lesson/WordToken.h"

#include <QSet>
#include <QTest>

#include <algorithm>

using namespace tarvex;

// Makes the type known to Qt's meta-type system, through which the table's columns and QFETCH pass
// their values.
Q_DECLARE_METATYPE(tarvex::LessonLanguage)

class WordTokensTest : public QObject
{
    Q_OBJECT
private slots:
    void tokenize_data();
    void tokenize();
    void isSpace();
    void selectionIdentity();
};

namespace {

// Tokens written compactly: a word as "[text]", a gap as its plain text.
QStringList describe(const QList<WordToken> &tokens)
{
    // The form is unambiguous only while test texts hold no square brackets: a gap "[x]" would
    // read as a word.
    QStringList described;
    for (const WordToken &token : tokens)
        described.append(token.isWord ? u'[' + token.text + u']' : token.text);
    return described;
}

} // namespace

void WordTokensTest::tokenize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LessonLanguage>("language");
    QTest::addColumn<QStringList>("tokens");

    const auto en = LessonLanguage::english;
    const auto zh = LessonLanguage::simplifiedChinese;
    // Empty text gives no tokens at all, not one empty token.
    QTest::newRow("empty") << QString() << en << QStringList{};
    QTest::newRow("words split at spaces and punctuation")
        << QStringLiteral("Hello, world!") << en
        << QStringList{"[Hello]", ",", " ", "[world]", "!"};
    // A gap is cut where a space meets punctuation, but the run of dots stays whole: two tokens
    // here, not four.
    QTest::newRow("no letters or numbers")
        << QStringLiteral(" ...") << en << QStringList{" ", "..."};
    // The point inside 3.14 belongs to the number, while a full stop that ends a sentence falls
    // into the gap.
    QTest::newRow("numbers are words")
        << QStringLiteral("page 3.14") << en << QStringList{"[page]", " ", "[3.14]"};
    QTest::newRow("hyphen chain is one word")
        << QStringLiteral("a state-of-the-art lab") << en
        << QStringList{"[a]", " ", "[state-of-the-art]", " ", "[lab]"};
    // U+2019 is the typographic apostrophe and U+2011 the non-breaking hyphen; both join words as
    // their ASCII forms do.
    QTest::newRow("apostrophes join")
        << QStringLiteral("don't rock\u2019n\u2011roll") << en
        << QStringList{"[don't]", " ", QStringLiteral("[rock\u2019n\u2011roll]")};
    QTest::newRow("spaced hyphen separates")
        << QStringLiteral("rock - paper") << en << QStringList{"[rock]", " ", "-", " ", "[paper]"};
    // A line feed is a token of its own even when doubled, and it cuts " \n " into three tokens.
    QTest::newRow("line feeds stand alone")
        << QStringLiteral("one\n\ntwo \n three") << en
        << QStringList{"[one]", "\n", "\n", "[two]", " ", "\n", " ", "[three]"};
    // The emoji takes two UTF-16 units, so the space has id 2 and "hi" has id 3.
    QTest::newRow("emoji falls into the gap")
        << QStringLiteral("\U0001F600 hi") << en
        << QStringList{QStringLiteral("\U0001F600"), " ", "[hi]"};
    // Words can follow each other without a gap, so the ids here are 0, 2, 4, 6 and 10.
    QTest::newRow("Chinese dictionary words")
        << QStringLiteral("我们今天学习光合作用。") << zh
        << QStringList{"[我们]", "[今天]", "[学习]", "[光合作用]", "。"};
    // The caption's language does not limit the splitting: the quoted Chinese word stays whole in
    // an English caption.
    QTest::newRow("English caption quoting Chinese")
        << QStringLiteral("The word 光合作用 means photosynthesis.") << en
        << QStringList{"[The]",   " ", "[word]",           " ", "[光合作用]", " ",
                       "[means]", " ", "[photosynthesis]", "."};
    QTest::newRow("Chinese caption quoting English")
        << QStringLiteral("老师说：photo-synthesis 很重要！") << zh
        << QStringList{"[老师]", "[说]", "：", "[photo-synthesis]", " ", "[很]", "[重要]", "！"};
}

void WordTokensTest::tokenize()
{
    QFETCH(QString, text);
    QFETCH(LessonLanguage, language);
    QFETCH(QStringList, tokens);

    const QList<WordToken> actual = WordToken::tokenize(text, language);
    QCOMPARE(describe(actual), tokens);

    // The tokens cover the text exactly, and each id is its token's UTF-16 offset.
    qint64 offset = 0;
    // For "Hello, world!" the ids are 0, 5, 6, 7 and 12 and the sum ends at 13, the length of the
    // text. A dropped, repeated or empty token breaks this chain.
    for (const WordToken &token : actual) {
        QCOMPARE(token.id, offset);
        QVERIFY(!token.text.isEmpty());
        offset += token.text.size();
    }
    QCOMPARE(offset, text.size());

    // The quick question agrees with the tokens.
    const bool words = std::any_of(actual.cbegin(), actual.cend(),
                                   [](const WordToken &token) { return token.isWord; });
    // holdsWord() sees the text alone, so it could drift from tokenize(); for " ..." and for empty
    // text both must say no.
    QCOMPARE(WordToken::holdsWord(text), words);
}

void WordTokensTest::isSpace()
{
    // Spaces, tabs and the ideographic space lay out as spaces; a line feed breaks the line.
    const QList<WordToken> tokens =
        WordToken::tokenize(QStringLiteral("go \t on\n\u3000next..."), LessonLanguage::english);
    QStringList spaces;
    for (const WordToken &token : tokens) {
        if (token.isSpace())
            spaces.append(token.text);
    }
    QCOMPARE(describe(tokens), (QStringList{"[go]", " \t ", "[on]", "\n", QStringLiteral("\u3000"),
                                            "[next]", "..."}));
    QCOMPARE(spaces, (QStringList{" \t ", QStringLiteral("\u3000")}));
}

void WordTokensTest::selectionIdentity()
{
    // A selection made from one drawing matches the same word drawn again, and nothing else.
    const WordSelection word{QStringLiteral("segment-1"), 4, QStringLiteral("word")};
    // Each entry differs from `word` in exactly one field, so a comparison that skipped a field
    // would fail here.
    const QList<WordSelection> others{
        {QStringLiteral("segment-2"), 4, QStringLiteral("word")},
        {QStringLiteral("segment-1"), 9, QStringLiteral("word")},
        {QStringLiteral("segment-1"), 4, QStringLiteral("ward")},
    };
    // The set holds a separately built equal value, so contains() finds it only if equal
    // selections also hash alike.
    const QSet<WordSelection> drawn{
        WordSelection{QStringLiteral("segment-1"), 4, QStringLiteral("word")}};
    QVERIFY(drawn.contains(word));
    for (const WordSelection &other : others) {
        QVERIFY(other != word);
        QVERIFY(!drawn.contains(other));
    }
}

QTEST_GUILESS_MAIN(WordTokensTest)
#include "tst_word_tokens.moc"
