#include "ExportFixtures.h"
#include "records/LessonExportFailure.h"
#include "records/LessonPDFRenderer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvex;
using namespace tarvex::exportfixtures;

// The PDF is read back the way a user's tools read it: poppler's text extraction, document
// information and font list.
class PdfExportTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void longBilingualRecord();
    void blankTitle();
    void noContent();
    void cancellation_data();
    void cancellation();

private:
    QString writePdf(const QByteArray &data, const QString &name);
    QTemporaryDir m_dir;
};

namespace {

struct Stop
{ };

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Poppler complains on the error stream about a damaged file even when it can read it.
    const QByteArray errors =
        process.waitForFinished(60000) ? process.readAllStandardError() : "timed out";
    if (process.exitCode() != 0 || !errors.isEmpty())
        return QStringLiteral("failed: ") + QString::fromUtf8(errors);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "2 / 5"; the extraction may drop the narrow spaces of the footer.
QRegularExpression pageNumber(int page, int pages)
{
    return QRegularExpression(QStringLiteral("(^|\\s)%1 ?/ ?%2(\\s|$)").arg(page).arg(pages));
}

QString infoField(const QString &info, const QString &field)
{
    const QRegularExpression line(QStringLiteral("^") + field + QStringLiteral(":[ ]*(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(info).captured(1);
}

// Sixty captions, long enough to fill several pages; captions are numbered so that their order
// can be read back.
LessonRecord longRecord()
{
    QList<CaptionSegment> segments;
    for (int i = 1; i <= 60; ++i) {
        const QString n = QString::number(i);
        segments.append(caption(
            QStringLiteral("c") + n.rightJustified(3, QLatin1Char('0')), i, 10.0 * i,
            QStringLiteral("Caption %1: cells divide into two daughter cells during mitosis, "
                           "and each daughter cell receives a full set of chromosomes.")
                .arg(n),
            QStringLiteral(
                "字幕%"
                "1：细胞在有丝分裂中分裂成两个子细胞，每个子细胞都得到一整套染色体，然后生长。")
                .arg(n)));
    }
    return record(QStringLiteral("Biology (part 1) \\ 生物学"), segments);
}

} // namespace

void PdfExportTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString PdfExportTest::writePdf(const QByteArray &data, const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

void PdfExportTest::longBilingualRecord()
{
    const LessonRecord lesson = longRecord();
    const LessonExportOptions options{LessonExportFormat::pdf, LessonExportContent::bilingual,
                                      true};
    const QString path =
        writePdf(LessonPDFRenderer::render(lesson, options,
                                           labels(InterfaceLanguage::simplifiedChinese, lesson)),
                 QStringLiteral("long.pdf"));
    QVERIFY(!path.isEmpty());

    const QString info = run(QStringLiteral("pdfinfo"), {path});
    QCOMPARE(infoField(info, QStringLiteral("Title")), lesson.title);
    QCOMPARE(infoField(info, QStringLiteral("Creator")), QStringLiteral("Tarvex"));
    QCOMPARE(infoField(info, QStringLiteral("Page size")), QStringLiteral("595 x 842 pts (A4)"));
    const int pages = infoField(info, QStringLiteral("Pages")).toInt();
    QVERIFY2(pages >= 3, qPrintable(info));

    // Chinese text is set in the simplified Chinese face, regular for sources and bold for
    // translations and the title, and embedded so the file reads the same everywhere. Copied or
    // extracted, 生, 长, 一 and 色 stay ideographs: the face draws the radicals the same way.
    const QString fonts = run(QStringLiteral("pdffonts"), {path});
    QVERIFY2(fonts.contains(QStringLiteral("NotoSansCJKsc-Regular")), qPrintable(fonts));
    QVERIFY2(fonts.contains(QStringLiteral("NotoSansCJKsc-Bold")), qPrintable(fonts));
    QVERIFY2(!fonts.contains(QStringLiteral("CJKjp")), qPrintable(fonts));

    const QString first = run(QStringLiteral("pdftotext"),
                              {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                               QStringLiteral("1"), path, QStringLiteral("-")});
    QVERIFY2(first.startsWith(lesson.title + QLatin1Char('\n')), qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral("上课时间: 2024年3月1日 09:00")), qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral("课堂时长: 45:05")), qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral("英语 → 简体中文")), qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral("09:00:10")), qPrintable(first));

    // Every caption arrives, in order, whole in both languages; every page has its footer.
    const QString all = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // Wrapped lines join with a space in English and without one in Chinese.
    const QString flat = QString(all).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString joined = QString(all).remove(QLatin1Char('\n'));
    qsizetype position = 0;
    for (int i = 1; i <= 60; ++i) {
        const qsizetype english =
            flat.indexOf(QStringLiteral("Caption %1: cells divide").arg(i), position);
        QVERIFY2(english >= 0,
                 qPrintable(QStringLiteral("caption %1 is missing or out of order").arg(i)));
        const qsizetype chinese = flat.indexOf(QStringLiteral("字幕%1：").arg(i), english);
        QVERIFY2(chinese >= 0,
                 qPrintable(QStringLiteral("translation %1 is missing or out of order").arg(i)));
        QVERIFY2(
            joined.contains(
                QStringLiteral(
                    "字幕%"
                    "1：细胞在有丝分裂中分裂成两个子细胞，每个子细胞都得到一整套染色体，然后生长。")
                    .arg(i)),
            qPrintable(flat.mid(chinese, 200)));
        position = chinese;
    }
    for (int page = 1; page <= pages; ++page)
        QVERIFY2(all.contains(pageNumber(page, pages)), qPrintable(all));
    QCOMPARE(all.count(QStringLiteral("Tarvex")), pages);

    // Page geometry: the title at the top margin, the footer at the left and right margins.
    const QString boxes =
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("2"),
             QStringLiteral("-l"), QStringLiteral("2"), path, QStringLiteral("-")});
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                       "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    double tarvexLeft = -1;
    double numberRight = -1;
    double footerBottom = -1;
    double top = 1000;
    for (const QRegularExpressionMatch &match : word.globalMatch(boxes)) {
        const QString text = match.captured(5);
        if (text == QStringLiteral("Tarvex")) {
            tarvexLeft = match.captured(1).toDouble();
            footerBottom = match.captured(4).toDouble();
        } else if (text == QString::number(pages)) {
            numberRight = match.captured(3).toDouble();
        } else {
            top = std::min(top, match.captured(2).toDouble());
        }
    }
    QVERIFY2(qAbs(tarvexLeft - 48) < 1.5, qPrintable(boxes));
    QVERIFY2(qAbs(numberRight - 547.28) < 1.5, qPrintable(boxes));
    QVERIFY2(footerBottom > 810 && footerBottom < 820, qPrintable(boxes));
    QVERIFY2(top >= 47 && top < 52, qPrintable(boxes));
}

void PdfExportTest::blankTitle()
{
    const LessonRecord lesson =
        record(QStringLiteral(" "), {caption("a", 1, 5, "Hello.", "你好。")});
    const QString path =
        writePdf(LessonPDFRenderer::render(lesson, {}, labels(InterfaceLanguage::english, lesson)),
                 QStringLiteral("blank.pdf"));
    QVERIFY(!path.isEmpty());
    // The document keeps the stored title; the page shows the fallback.
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    const QRegularExpression blank(QStringLiteral("^Title: +$"),
                                   QRegularExpression::MultilineOption);
    QVERIFY2(blank.match(info).hasMatch(), qPrintable(info));
    QCOMPARE(infoField(info, QStringLiteral("Pages")), QStringLiteral("1"));
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    QVERIFY2(text.startsWith(QStringLiteral("Lesson Record\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("English → Simplified Chinese")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Hello.\n你好。")), qPrintable(text));
    QVERIFY2(text.contains(pageNumber(1, 1)), qPrintable(text));
}

void PdfExportTest::noContent()
{
    const LessonRecord lesson =
        record(QStringLiteral("T"), {caption("a", 1, 5, "Hello.", "你好。", false, false)});
    try {
        LessonPDFRenderer::render(lesson, {}, labels(InterfaceLanguage::english, lesson));
        QFAIL("a PDF without text was produced");
    } catch (const LessonExportFailure &failure) {
        QCOMPARE(failure.value(), LessonExportFailure::noContent);
    }
}

void PdfExportTest::cancellation_data()
{
    QTest::addColumn<double>("at");
    QTest::newRow("before the first paragraph") << 0.0;
    QTest::newRow("while laying out") << 0.5;
    QTest::newRow("before the last page is drawn") << 1.0;
}

// The renderer asks whether to stop throughout its work and stops as soon as it is told to.
void PdfExportTest::cancellation()
{
    QFETCH(double, at);
    const LessonRecord lesson = longRecord();
    const LessonExportLabels english = labels(InterfaceLanguage::english, lesson);
    int checks = 0;
    LessonPDFRenderer::render(lesson, {}, english, [&] { ++checks; });
    // One check per header and caption paragraph, at least, then per page.
    QVERIFY(checks > 60 + 4);

    const int stopAt = std::max(1, int(at * checks));
    int calls = 0;
    QVERIFY_THROWS_EXCEPTION(Stop, LessonPDFRenderer::render(lesson, {}, english, [&] {
                                 if (++calls == stopAt)
                                     throw Stop();
                             }));
    QCOMPARE(calls, stopAt);
}

QTEST_MAIN(PdfExportTest)
#include "tst_pdf_export.moc"
