/*
 * Pins down the text that LessonRecordSerializer makes of a lesson record, as plain text, as
 * Markdown and as the list of paragraphs behind them, along with its clock strings and file names.
 * Most tests are tables: a _data function fills the rows and the function of the same name runs
 * once for each. describe and captionLines flatten paragraphs into strings so that a row can state
 * its expectation in short form. The expected times rest on two zones, Shanghai in the labels and
 * UTC for the computer, which initTestCase sets before anything else runs.
 */
#include "ExportFixtures.h"
#include "records/LessonExportFailure.h"
#include "records/LessonRecordSerializer.h"

#include <QDir>
#include <QTest>

#include <limits>

using namespace tarvex;
using namespace tarvex::exportfixtures;

using Role = LessonExportParagraphRole;
using Paragraphs = QList<LessonExportParagraph>;

class RecordSerializerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plainTextDocument_data();
    void plainTextDocument();
    void markdownDocument();
    void captionParagraphs_data();
    void captionParagraphs();
    void noContent_data();
    void noContent();
    void header_data();
    void header();
    void unknownTimeZoneMeansTheComputersZone();
    void timestamp_data();
    void timestamp();
    void suggestedFilename_data();
    void suggestedFilename();
};

namespace {

// Listed in reverse on purpose of the order field: the second argument puts "a" before "b", so the
// document tests pass only if the serializer sorts.
const QList<CaptionSegment> twoCaptions{
    caption(QStringLiteral("b"), 2, 12, QStringLiteral("Mitosis has four phases."),
            QStringLiteral("有丝分裂有四个阶段。")),
    caption(QStringLiteral("a"), 1, 5, QStringLiteral("Cells divide."),
            QStringLiteral("细胞分裂。")),
};

// Writes each paragraph as its role, a star if it begins a caption, and its text. A clock that
// opens a caption becomes "timestamp* 09:00:05", and the source after it "source Hello.".
QStringList describe(const Paragraphs &paragraphs)
{
    // Indexed by the numeric value of the role, so the names must stay in the order of the
    // enumerators, and a new role needs an entry here.
    static const char *roles[] = {"title", "metadata", "timestamp", "source", "translation"};
    QStringList lines;
    for (const LessonExportParagraph &paragraph : paragraphs) {
        lines.append(QLatin1String(roles[int(paragraph.role)]) +
                     (paragraph.beginsSegment ? QStringLiteral("* ") : QStringLiteral(" ")) +
                     paragraph.text);
    }
    return lines;
}

// The caption paragraphs after the header of a completed record.
QStringList captionLines(const LessonRecord &record, const LessonExportOptions &options)
{
    // Drops the title, lesson time, lesson length and language line. A recording or interrupted
    // lesson has a fifth header paragraph, the note, which would be left in the result.
    return describe(LessonRecordSerializer::paragraphs(record, options,
                                                       labels(InterfaceLanguage::english, record)))
        .mid(4);
}

} // namespace

// QtTest calls this once before the first test. The lesson starts at 09:00 in Shanghai, eight
// hours ahead of UTC, so file names carry 0100 and a clock in the computer's zone reads 01:00.
void RecordSerializerTest::initTestCase()
{
    // File names use the computer's time zone; the labels name Shanghai.
    qputenv("TZ", "UTC");
}

void RecordSerializerTest::plainTextDocument_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("expected");

    // Header, a blank line, then each caption's clock, source and translation on consecutive lines.
    const QString captionBlock =
        QStringLiteral("\n[09:00:05]\nCells divide.\n细胞分裂。\n"
                       "\n[09:00:12]\nMitosis has four phases.\n有丝分裂有四个阶段。\n");
    // The time and AM are joined by U+202F, a narrow no-break space, so an ordinary space here
    // would fail the comparison. The caption block is shared because the interface language
    // changes only the header.
    QTest::newRow("english") << InterfaceLanguage::english
                             << QStringLiteral("Week 3 · Cells\n"
                                               "Lesson time: Mar 1, 2024, 9:00\u202FAM\n"
                                               "Lesson length: 45:05\n"
                                               "English → Simplified Chinese\n") +
                                    captionBlock;
    QTest::newRow("simplified chinese") << InterfaceLanguage::simplifiedChinese
                                        << QStringLiteral("Week 3 · Cells\n"
                                                          "上课时间: 2024年3月1日 09:00\n"
                                                          "课堂时长: 45:05\n"
                                                          "英语 → 简体中文\n") +
                                               captionBlock;
}

void RecordSerializerTest::plainTextDocument()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, expected);
    const LessonRecord lesson = record(QStringLiteral("Week 3 · Cells"), twoCaptions);
    const LessonExportOptions options{LessonExportFormat::text, LessonExportContent::bilingual,
                                      true};
    QCOMPARE(LessonRecordSerializer::text(lesson, options, labels(language, lesson)), expected);

    // Without clocks the captions still stand apart, each source with its translation.
    const LessonExportOptions plain{LessonExportFormat::pdf, LessonExportContent::bilingual, false};
    // Passing pdf to text() gives the plain layout too, with no Markdown marks. The blank line
    // between captions has to come from the start of a caption, since there is no clock to carry
    // it.
    QVERIFY(LessonRecordSerializer::text(lesson, plain, labels(language, lesson))
                .endsWith(QStringLiteral("\n\nCells divide.\n细胞分裂。\n\nMitosis has four "
                                         "phases.\n有丝分裂有四个阶段。\n")));
}

void RecordSerializerTest::markdownDocument()
{
    // The title and captions are full of Markdown syntax. The line break in the title has to
    // become a space, because a heading ends with its line, while breaks inside a caption must
    // survive.
    const LessonRecord lesson = record(
        QStringLiteral("#3 *Cells*\nand [links](x)"),
        {caption(QStringLiteral("a"), 1, 5, QStringLiteral("First line\nsecond_line\r\nthird!"),
                 QStringLiteral("C++ 与 <b>|表</b>")),
         caption(QStringLiteral("b"), 2, 7, QStringLiteral("1. Not a list - really"),
                 QStringLiteral("*\u0301 stays escaped"))},
        LessonRecordStatus::interrupted);
    const LessonExportOptions options{LessonExportFormat::markdown, LessonExportContent::bilingual,
                                      true};
    // Two spaces before a line end make a hard break in Markdown, and \r\n counts as one break.
    // Escaping also covers the header, as the full stop of the note shows. The asterisk followed
    // by a combining accent must be escaped as well, although the two form a single visible
    // character.
    QCOMPARE(
        LessonRecordSerializer::text(lesson, options, labels(InterfaceLanguage::english, lesson)),
        QStringLiteral("# \\#3 \\*Cells\\* and \\[links\\]\\(x\\)\n"
                       "\n"
                       "Lesson time: Mar 1, 2024, 9:00\u202FAM\n"
                       "\n"
                       "Lesson length: 45:05\n"
                       "\n"
                       "English → Simplified Chinese\n"
                       "\n"
                       "Did not end normally · Exporting the saved text\\.\n"
                       "\n"
                       "### 09:00:05\n"
                       "\n"
                       "First line  \n"
                       "second\\_line  \n"
                       "third\\!\n"
                       "\n"
                       "C\\+\\+ 与 \\<b\\>\\|表\\</b\\>\n"
                       "\n"
                       "### 09:00:07\n"
                       "\n"
                       "1\\. Not a list \\- really\n"
                       "\n"
                       "\\*\u0301 stays escaped\n"));
}

void RecordSerializerTest::captionParagraphs_data()
{
    QTest::addColumn<QList<CaptionSegment>>("segments");
    QTest::addColumn<LessonExportContent>("content");
    QTest::addColumn<bool>("timestamps");
    QTest::addColumn<QStringList>("expected");

    const QString en = QStringLiteral("Hello.");
    const QString zh = QStringLiteral("你好。");
    // Only the first paragraph of a caption is starred. With clocks on that is the clock,
    // otherwise the first side that is exported.
    QTest::newRow("bilingual with clocks")
        << QList{caption("a", 1, 5, en, zh)} << LessonExportContent::bilingual << true
        << QStringList{"timestamp* 09:00:05", "source Hello.", "translation 你好。"};
    QTest::newRow("source only") << QList{caption("a", 1, 5, en, zh)} << LessonExportContent::source
                                 << false << QStringList{"source* Hello."};
    QTest::newRow("translation only")
        << QList{caption("a", 1, 5, en, zh)} << LessonExportContent::translation << true
        << QStringList{"timestamp* 09:00:05", "translation 你好。"};
    // The last two arguments of caption say whether the source and the translation are confirmed.
    // With the source left out, the translation becomes the paragraph that begins the caption.
    QTest::newRow("unconfirmed source is left out")
        << QList{caption("a", 1, 5, en, zh, false, true)} << LessonExportContent::bilingual << false
        << QStringList{"translation* 你好。"};
    // The translation of "a" is unconfirmed, so its clock 09:00:05 must not appear on its own; the
    // output starts with "b" at 09:00:06.
    QTest::newRow("caption without the chosen side is skipped, clock included")
        << QList{caption("a", 1, 5, en, zh, true, false), caption("b", 2, 6, en, zh)}
        << LessonExportContent::translation << true
        << QStringList{"timestamp* 09:00:06", "translation 你好。"};
    // An empty side gives no paragraph even when it is confirmed, so no blank source line comes
    // before the translation.
    QTest::newRow("confirmed but empty side")
        << QList{caption("a", 1, 5, QString(), zh)} << LessonExportContent::bilingual << false
        << QStringList{"translation* 你好。"};
    // Order 1 comes before order 2, and the two captions that share order 1 are sorted by
    // identifier, "a" before "b".
    QTest::newRow("by order, then by identifier")
        << QList{caption("c", 2, 0, "third", ""), caption("b", 1, 0, "second", ""),
                 caption("a", 1, 0, "first", "")}
        << LessonExportContent::source << false
        << QStringList{"source* first", "source* second", "source* third"};
    // The precomposed and the combining spelling of é count as equal, so the sort has to be stable
    // to keep them as given. A comparison of raw units would put the decomposed one first, since e
    // is 0x65 and é is 0xE9.
    QTest::newRow("identifiers equal after composition keep their order")
        << QList{caption("\u00e9", 1, 0, "composed", ""),
                 caption("e\u0301", 1, 0, "decomposed", ""), caption("d", 1, 0, "before", "")}
        << LessonExportContent::source << false
        << QStringList{"source* before", "source* composed", "source* decomposed"};
    // The emoji U+1F600 is stored as a surrogate pair starting with 0xD83D, which is below 0xFF5E.
    // Comparing UTF-16 units would put it first; comparing scalars puts U+FF5E first.
    QTest::newRow("identifiers by scalar, not by UTF-16 unit")
        << QList{caption("\U0001F600", 1, 0, "emoji", ""),
                 caption("\uFF5E", 1, 0, "wide tilde", "")}
        << LessonExportContent::source << false
        << QStringList{"source* wide tilde", "source* emoji"};
}

void RecordSerializerTest::captionParagraphs()
{
    QFETCH(QList<CaptionSegment>, segments);
    QFETCH(LessonExportContent, content);
    QFETCH(bool, timestamps);
    QFETCH(QStringList, expected);
    const LessonExportOptions options{LessonExportFormat::text, content, timestamps};
    QCOMPARE(captionLines(record(QStringLiteral("T"), segments), options), expected);
}

void RecordSerializerTest::noContent_data()
{
    QTest::addColumn<QList<CaptionSegment>>("segments");
    QTest::addColumn<LessonExportContent>("content");

    QTest::newRow("no captions") << QList<CaptionSegment>{} << LessonExportContent::bilingual;
    QTest::newRow("only unconfirmed text")
        << QList{caption("a", 1, 0, "Hello.", "你好。", false, false)}
        << LessonExportContent::bilingual;
    // The source is unconfirmed and the translation is confirmed, so there is text in the record
    // but none on the side asked for.
    QTest::newRow("only a translation while exporting sources")
        << QList{caption("a", 1, 0, "Hello.", "你好。", false, true)}
        << LessonExportContent::source;
}

void RecordSerializerTest::noContent()
{
    QFETCH(QList<CaptionSegment>, segments);
    QFETCH(LessonExportContent, content);
    const LessonRecord lesson = record(QStringLiteral("T"), segments);
    for (const LessonExportFormat format : allCases<LessonExportFormat>()) {
        // Clocks are switched on to show that neither they nor the header count as content:
        // without caption text the export still fails.
        const LessonExportOptions options{format, content, true};
        try {
            LessonRecordSerializer::text(lesson, options,
                                         labels(InterfaceLanguage::english, lesson));
            QFAIL("an export without text succeeded");
        } catch (const LessonExportFailure &failure) {
            QCOMPARE(failure.value(), LessonExportFailure::noContent);
        }
    }
}

void RecordSerializerTest::header_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<LessonRecordStatus>("status");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QString>("expectedNote");

    QTest::newRow("completed") << "Cells" << LessonRecordStatus::completed
                               << InterfaceLanguage::english << "Cells" << QString();
    QTest::newRow("recording") << "Cells" << LessonRecordStatus::recording
                               << InterfaceLanguage::english << "Cells"
                               << "Snapshot of the saved text · The lesson has not ended yet.";
    QTest::newRow("interrupted, chinese") << "Cells" << LessonRecordStatus::interrupted
                                          << InterfaceLanguage::simplifiedChinese << "Cells"
                                          << "未正常结束 · 导出已保存的文字。";
    // U+3000 is the ideographic space. A title made only of white space counts as blank and gives
    // way to the default title in the interface language.
    QTest::newRow("blank title") << " \t\n\u3000" << LessonRecordStatus::completed
                                 << InterfaceLanguage::english << "Lesson Record" << QString();
    QTest::newRow("blank title, chinese")
        << "" << LessonRecordStatus::completed << InterfaceLanguage::simplifiedChinese << "课堂记录"
        << QString();
    // White space matters only for deciding whether a title is blank; a title with other
    // characters is passed on untouched.
    QTest::newRow("leading spaces are kept")
        << "  Intro " << LessonRecordStatus::completed << InterfaceLanguage::english << "  Intro "
        << QString();
}

void RecordSerializerTest::header()
{
    QFETCH(QString, title);
    QFETCH(LessonRecordStatus, status);
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, expectedTitle);
    QFETCH(QString, expectedNote);
    LessonRecord lesson = record(title, {caption("a", 1, 5, "Hello.", "你好。")}, status);
    // A description stored in the record replaces the language line built from the labels, and
    // reads the same in both interface languages.
    lesson.cloudLanguageDescription = QStringLiteral("en → zh");
    const Paragraphs all = LessonRecordSerializer::paragraphs(lesson, {}, labels(language, lesson));
    // Relies on the default options giving exactly two paragraphs for the single caption. If those
    // defaults change, the 2 has to follow.
    const Paragraphs header = all.first(all.size() - 2);
    QCOMPARE(header.first(), (LessonExportParagraph{expectedTitle, Role::title, false}));
    QCOMPARE(header[3], (LessonExportParagraph{QStringLiteral("en → zh"), Role::metadata, false}));
    // Title, time, length and languages make four; a lesson that is not completed adds its note as
    // the fifth.
    QCOMPARE(header.size(), expectedNote.isEmpty() ? 4 : 5);
    if (!expectedNote.isEmpty())
        QCOMPARE(header[4], (LessonExportParagraph{expectedNote, Role::metadata, false}));
}

void RecordSerializerTest::unknownTimeZoneMeansTheComputersZone()
{
    const LessonRecord lesson =
        record(QStringLiteral("T"), {caption("a", 1, 5, "Hello.", "你好。")});
    const LessonExportOptions options{LessonExportFormat::text, LessonExportContent::source, true};
    const QStringList lines = describe(LessonRecordSerializer::paragraphs(
        lesson, options,
        labels(InterfaceLanguage::english, lesson, QStringLiteral("Nowhere/Atlantis"))));
    // An unknown zone name falls back to UTC here, so the lesson time and the caption clocks both
    // move from 09:00 to 01:00. Index 4 is the first paragraph after the four of the header.
    QCOMPARE(lines[1], QStringLiteral("metadata Lesson time: Mar 1, 2024, 1:00\u202FAM"));
    QCOMPARE(lines[4], QStringLiteral("timestamp* 01:00:05"));
}

void RecordSerializerTest::timestamp_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << "00:00";
    QTest::newRow("fraction is cut") << 59.99 << "00:59";
    QTest::newRow("an hour is sixty minutes") << 3600.0 << "60:00";
    // 5999999 minutes and 59 seconds are 359999940 + 59 = 359999999 seconds, the upper bound.
    // Larger finite values such as 1e12 are held at it, while negative, infinite and NaN input
    // gives zero.
    QTest::newRow("largest") << 359999999.0 << "5999999:59";
    QTest::newRow("beyond the largest") << 1e12 << "5999999:59";
    QTest::newRow("negative") << -5.0 << "00:00";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "00:00";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "00:00";
}

void RecordSerializerTest::timestamp()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(LessonRecordSerializer::timestamp(seconds), expected);
}

void RecordSerializerTest::suggestedFilename_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");

    // The start of the lesson in the computer's zone. The prefix is 16 bytes long, which is the 16
    // in the size check of suggestedFilename().
    const QString date = QStringLiteral("2024-03-01-0100-");
    QTest::newRow("plain") << "Cells" << date + "Cells";
    QTest::newRow("slash and colon") << "Week 3: Cells/Mitosis" << date + "Week 3- Cells-Mitosis";
    // Each slash turns into a dash and the leading dots are dropped, so nothing is left that could
    // name a parent folder.
    QTest::newRow("parent folders") << "../../etc/passwd" << date + "-..-etc-passwd";
    // The colon, the backslashes and the six characters at the end are each replaced by one dash;
    // runs are not merged.
    QTest::newRow("windows path") << "C:\\Users\\x*?\"<>|" << date + "C--Users-x------";
    QTest::newRow("control characters")
        << QStringLiteral("a\nb\tc") + QChar(0) + QStringLiteral("d\x7f") << date + "a-b-c-d-";
    // U+202E would make the rest of the name display from right to left, so it is replaced like a
    // control character.
    QTest::newRow("direction override") << "\u202Etxt.exe" << date + "-txt.exe";
    QTest::newRow("dots and spaces around") << " . Intro .  " << date + "Intro";
    // Once the dots and spaces around it are gone nothing remains of the title, so a fixed name
    // takes its place. The date prefix is never left alone.
    QTest::newRow("only dots") << ".." << date + "Tarvex";
    QTest::newRow("only dots and spaces") << " . . . " << date + "Tarvex";
    QTest::newRow("empty") << "" << date + "Tarvex";
    // The title may take 160 bytes. These characters need 3 bytes each in UTF-8, so 53 of them
    // fit, 159 bytes; 27 pairs are 54 characters, less the one chopped off.
    QTest::newRow("long chinese title is cut at 159 bytes")
        << QString(QStringLiteral("细胞")).repeated(100)
        << date + QString(QStringLiteral("细胞")).repeated(27).chopped(1);
    // The 158 letters leave 2 bytes of the 160. The emoji needs 4 and its skin tone modifier 4
    // more, so both are dropped whole instead of being cut inside a sequence.
    QTest::newRow("a character is never split")
        << QString(158, QLatin1Char('a')) + QStringLiteral("\U0001F44D\U0001F3FD")
        << date + QString(158, QLatin1Char('a'));
}

void RecordSerializerTest::suggestedFilename()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    // The record has no captions: a file name needs only the title and the start time, unlike the
    // text, which would fail with noContent.
    LessonRecord lesson = record(title, {});
    const QString name = LessonRecordSerializer::suggestedFilename(lesson);
    QCOMPARE(name, expected);
    // Counted in UTF-8 bytes and not in characters, because file systems commonly limit a name by
    // its bytes. The extension is added later and is not part of this sum.
    QVERIFY(name.toUtf8().size() <= 16 + 160);

    // Whatever the title, the name stays one entry of the folder it is saved in.
    const QDir folder(QStringLiteral("/srv/exports"));
    // cleanPath resolves ".." and extra separators by text alone, so the folder need not exist. A
    // name with a slash or a parent reference in it would give a different parent path here.
    QCOMPARE(QFileInfo(QDir::cleanPath(folder.filePath(name))).dir().path(), folder.path());
    QCOMPARE(QFileInfo(QDir::cleanPath(folder.filePath(name + QStringLiteral(".pdf")))).fileName(),
             name + ".pdf");
}

// The serializer works on strings and dates only, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(RecordSerializerTest)
#include "tst_record_serializer.moc"
