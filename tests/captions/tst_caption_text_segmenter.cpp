/*
 * Checks where a caption text is cut: after the end of a sentence, with the reason "punctuation",
 * and inside a run of words or Han characters that grows too long, with the reason "continuation".
 * Texts go in as UTF-8 and offsets count bytes, not characters. The table runs under the default
 * configuration, and a separate test shortens the run lengths.
 */
#include "captions/CaptionTextSegmenter.h"

#include <QStringList>
#include <QTest>

using namespace tarvex;

namespace {

// Boundaries written as "offset:reason", so a table row reads at a glance.
QStringList written(const QList<CaptionTextBoundary> &boundaries)
{
    QStringList result;
    for (const CaptionTextBoundary &boundary : boundaries)
        result.append(QString::number(boundary.offsetUTF8) + ':' + boundary.reason);
    return result;
}

QString repeated(const QString &piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// n words "w1 w2 … wn" with a space after each but the last.
QString words(int count, int first = 1)
{
    // A start other than 1 lets the numbering go on after other words: words(37, 4) gives w4 to
    // w40, which makes 40 words with three in front.
    QStringList list;
    for (int i = first; i < first + count; ++i)
        list.append(QStringLiteral("w%1").arg(i));
    return list.join(' ');
}

} // namespace

class CaptionTextSegmenterTest : public QObject
{
    Q_OBJECT

private slots:
    void findsSeams_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("decimal point") << QStringLiteral("It costs 3.5 dollars.") << none;
        // The full stop after the title gives no seam. "Dr. Smith left." is 15 bytes and the space
        // after it belongs to the piece before the cut, hence 16.
        QTest::newRow("title before a name")
            << QStringLiteral("Dr. Smith left. Then") << QStringList{"16:punctuation"};
        QTest::newRow("title in capitals") << QStringLiteral("MR. Smith came") << none;
        QTest::newRow("letter sequence") << QStringLiteral("See e.g. this.") << none;
        QTest::newRow("initial") << QStringLiteral("A. Lincoln") << none;
        QTest::newRow("no space after the full stop")
            << QStringLiteral("He left.She stayed") << none;
        QTest::newRow("exclamation at the end")
            << QStringLiteral("Done!") << QStringList{"5:punctuation"};
        // A full stop that ends the text gives no seam, unlike the exclamation mark above;
        // followed by spaces and another word, as in "One.   Two", it does.
        QTest::newRow("full stop at the end") << QStringLiteral("Done.") << none;
        // The closing quote takes three bytes in UTF-8, so the seam is at 7 + 3 + 1 = 11.
        QTest::newRow("closing quote then space")
            << QStringLiteral("Really?\u201D Next") << QStringList{"11:punctuation"};
        QTest::newRow("question and quote at the end")
            << QStringLiteral("Why?\"") << QStringList{"5:punctuation"};
        QTest::newRow("repeated marks")
            << QStringLiteral("Wow!!! Next") << QStringList{"7:punctuation"};
        QTest::newRow("spaces skipped")
            << QStringLiteral("One.   Two") << QStringList{"7:punctuation"};
        QTest::newRow("ideographic full stop without space")
            << QStringLiteral("他走了。她来了") << QStringList{"12:punctuation"};
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringList{"2:punctuation"};
        QTest::newRow("carriage return and line feed") << QStringLiteral("a\r\nb") << none;
        QTest::newRow("full stop with a combining mark")
            << QStringLiteral("Done.\u0301 Next") << none;

        QTest::newRow("forty words") << words(40) << none;
        // The 40 words with their 39 spaces are 150 bytes; the added 1 takes in the space after
        // w40, so the break at 151 falls right before w41.
        const qsizetype fortyWords = words(40).toUtf8().size() + 1;
        QTest::newRow("forty-one words")
            << words(41) << QStringList{QStringLiteral("%1:continuation").arg(fortyWords)};
        // «don't», «it’s» and «well-known» are one word each, so the break stays after 40.
        const QString joined = QStringLiteral("don't it\u2019s well-known ") + words(37, 4);
        QTest::newRow("joined words")
            << joined + QStringLiteral(" next")
            << QStringList{QStringLiteral("%1:continuation").arg(joined.toUtf8().size() + 1)};
        // The break after 40 words is made only when the run goes on. Here the full stop ends the
        // run first, and the seam moves past it and its space, to 152.
        QTest::newRow("sentence end before the pending break")
            << words(40) + QStringLiteral(". next")
            << QStringList{QStringLiteral("%1:punctuation").arg(fortyWords + 1)};
        QTest::newRow("greek words are not counted") << repeated(QStringLiteral("αβ "), 50) << none;

        QTest::newRow("eighty Han characters") << repeated(QStringLiteral("字"), 80) << none;
        // Each of these characters is three bytes, so the break after the 80th is at 240.
        QTest::newRow("eighty-one Han characters")
            << repeated(QStringLiteral("字"), 81) << QStringList{"240:continuation"};
        QTest::newRow("Han numerals count")
            << repeated(QStringLiteral("一"), 81) << QStringList{"240:continuation"};
        // A single Han character is enough to bring on the break that was due after 40 words, just
        // as a 41st word is.
        QTest::newRow("Han character after forty words")
            << words(40) + QStringLiteral(" 字")
            << QStringList{QStringLiteral("%1:continuation").arg(fortyWords)};
    }

    void findsSeams()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(written(CaptionTextSegmenter::boundaries(text.toUtf8(), {})), expected);
    }

    void readsTheRunLengthsOfTheConfiguration()
    {
        CaptionSegmentationConfiguration configuration;
        configuration.maxEnglishWords = 2;
        configuration.maxHanCharacters = 3;
        // "one two " is 8 bytes and "three four " 11 more, which gives 8 and 19; the last word
        // alone does not fill a run.
        QCOMPARE(
            written(CaptionTextSegmenter::boundaries("one two three four five", configuration)),
            (QStringList{"8:continuation", "19:continuation"}));
        QCOMPARE(written(CaptionTextSegmenter::boundaries(QStringLiteral("一二三四五六七").toUtf8(),
                                                          configuration)),
                 (QStringList{"9:continuation", "18:continuation"}));
    }
};

QTEST_GUILESS_MAIN(CaptionTextSegmenterTest)
#include "tst_caption_text_segmenter.moc"
