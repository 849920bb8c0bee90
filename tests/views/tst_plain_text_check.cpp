/*
 * Runs the check-plain-text script with python3 on each QML sample and compares the line numbers
 * it prints with the lines that the sample itself marks. The directory is listed when the data
 * slot runs, so a new sample becomes a test row without a change here. initTestCase runs first
 * and, when it fails, Qt Test runs none of the rows, whose paths all start from TARVEX_SOURCE_DIR.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("TARVEX_SOURCE_DIR"));
}

// The lines of a sample that the check must report: those ending in "// reported".
QSet<int> markedLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QSet<int> lines;
    int number = 0;
    while (!file.atEnd()) {
        // Raised before the line is read, so the first line is 1, as in the script's output.
        ++number;
        if (file.readLine().trimmed().endsWith("// reported"))
            lines.insert(number);
    }
    return lines;
}

} // namespace

// The check that screens show text as plain text, run on samples of every place where QML can
// show markup: each sample marks the lines the check must report, beside well-formed neighbours
// that it must let be.
class PlainTextCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void reportsEveryPlaceThatShowsMarkup_data();
    void reportsEveryPlaceThatShowsMarkup();
};

void PlainTextCheckTest::initTestCase()
{
    QVERIFY2(!sourceDir().isEmpty(), "needs TARVEX_SOURCE_DIR, which CTest sets");
}

void PlainTextCheckTest::reportsEveryPlaceThatShowsMarkup_data()
{
    QTest::addColumn<QString>("sample");
    const QDir samples(sourceDir() + QStringLiteral("/tests/views/plain-text"));
    const QStringList names = samples.entryList({QStringLiteral("*.qml")}, QDir::Files);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << samples.filePath(name);
}

void PlainTextCheckTest::reportsEveryPlaceThatShowsMarkup()
{
    QFETCH(QString, sample);
    const QSet<int> expected = markedLines(sample);

    QProcess check;
    check.start(QStringLiteral("python3"),
                {sourceDir() + QStringLiteral("/scripts/check-plain-text"), sample});
    QVERIFY(check.waitForFinished(60000));
    const QString output = QString::fromUtf8(check.readAllStandardError());

    QSet<int> reported;
    // An indented line such as "  a/Foo.qml:12: text" gives 12. The multiline option lets ^ match
    // at the start of each line of the output.
    static const QRegularExpression line(QStringLiteral(R"(^\s+\S+\.qml:(\d+): )"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();)
        reported.insert(it.next().captured(1).toInt());
    QCOMPARE(check.exitStatus(), QProcess::NormalExit);
    QCOMPARE(check.exitCode(), expected.isEmpty() ? 0 : 1);
    // The difference is taken both ways: with 3 and 7 marked and 7 and 9 reported, 3 is missed and
    // 9 is extra.
    QList<int> missed(expected.cbegin(), expected.cend());
    QList<int> extra(reported.cbegin(), reported.cend());
    missed.removeIf([&](int number) { return reported.contains(number); });
    extra.removeIf([&](int number) { return expected.contains(number); });
    // A QSet has no fixed order, so the numbers are sorted for a readable failure message.
    std::sort(missed.begin(), missed.end());
    std::sort(extra.begin(), extra.end());
    QCOMPARE(missed, QList<int>());
    QVERIFY2(extra.isEmpty(), qPrintable(output));
}

QTEST_GUILESS_MAIN(PlainTextCheckTest)
#include "tst_plain_text_check.moc"
