/*
 * Looks for Chinese keys without English text and for faults in the two translation tables. One
 * test asks the enumerations for their texts, another scans the source tree with a small lexer,
 * and both look the results up in the bundled English table. The table tests instead parse the .ts
 * files directly, since a duplicate or an empty entry has to be seen as written. Problems are
 * gathered in lists and reported together at the end, so one run names them all. The scan and the
 * table tests need the source directory from the environment.
 */
#include "lesson/CaptionNotice.h"
#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonLanguage.h"
#include "lesson/LessonStartFailure.h"
#include "lesson/LocalizableTable.h"
#include "lesson/SessionPhase.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

using namespace tarvex;

// A text the code looks up that the English table lacks shows up in Chinese for English users.
// Keys are the Simplified Chinese wording, so every string literal in the product's sources that
// holds a Han character is taken as a key.
class LocalizableCoverageTest : public QObject
{
    Q_OBJECT
private slots:
    void everyEnumeratedKeyHasEnglishText();
    void everyKeyInTheSourcesHasEnglishText();
    void tablesAreWellFormed_data();
    void tablesAreWellFormed();
};

namespace {

// text is the decoded content, while start and end are offsets into the source: start is the
// opening quote and end is one past the closing quote. The decoded length can therefore differ
// from end - start.
struct Literal
{
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
};

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool hasHan(const QString &text)
{
    // Converting to whole code points first matters for rarer Han characters outside the basic
    // plane: in UTF-16 they are two surrogates, and neither half has the Han script by itself.
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint c) { return QChar::script(c) == QChar::Script_Han; });
}

// Reads a quoted literal starting after its opening quote; returns the decoded text and moves
// position past the closing quote.
QString readQuoted(const QString &code, qsizetype &position, QChar quote)
{
    QString text;
    // A literal that never closes ends with the input, leaving position at code.size() so that the
    // caller's loop stops too.
    while (position < code.size()) {
        const QChar c = code[position++];
        if (c == quote)
            break;
        if (c == QLatin1Char('\\') && position < code.size()) {
            const QChar escaped = code[position++];
            if (escaped == QLatin1Char('n'))
                text += QLatin1Char('\n');
            else if (escaped == QLatin1Char('t'))
                text += QLatin1Char('\t');
            else if (escaped == QLatin1Char('\n'))
                continue;
            else
                text += escaped;
            continue;
        }
        text += c;
    }
    return text;
}

// The string literals of C++ or QML/JavaScript source, with adjacent C++ literals joined as the
// compiler joins them. Comments are skipped.
QList<Literal> stringLiterals(const QString &code, bool cpp)
{
    QList<Literal> literals;
    qsizetype i = 0;
    while (i < code.size()) {
        const QChar c = code[i];
        // Comments are tested before quotes, so an apostrophe or a quoted word inside one does not
        // open a literal. The index stops on the line break, which the next round passes over.
        if (code.mid(i, 2) == QLatin1String("//")) {
            i = code.indexOf(QLatin1Char('\n'), i);
            if (i < 0)
                break;
            continue;
        }
        if (code.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype close = code.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0)
                break;
            i = close + 2;
            continue;
        }
        Literal literal;
        literal.start = i;
        // This branch must come before the plain quote, because backslashes and quotes inside a
        // raw literal are ordinary text. The R itself was already passed as an ordinary character.
        if (cpp && c == QLatin1Char('"') && i > 0 && code[i - 1] == QLatin1Char('R')) {
            const qsizetype open = code.indexOf(QLatin1Char('('), i + 1);
            // The delimiter stands between the quote and the parenthesis: for R"x(a)x" it is x,
            // the terminator is )x" and the text is a.
            const QString terminator =
                QStringLiteral(")") + code.mid(i + 1, open - i - 1) + QStringLiteral("\"");
            const qsizetype close = code.indexOf(terminator, open + 1);
            if (open < 0 || close < 0)
                break;
            literal.text = code.mid(open + 1, close - open - 1);
            i = close + terminator.size();
        } else if (c == QLatin1Char('"') ||
                   (!cpp && (c == QLatin1Char('\'') || c == QLatin1Char('`')))) {
            ++i;
            literal.text = readQuoted(code, i, c);
        } else if (cpp && c == QLatin1Char('\'')) {
            // Character literals are not collected but still have to be read, or '"' would open a
            // string. After this step i - 2 is the character before the quote: in 1'000 it is 1,
            // so scanning just goes on with 000.
            ++i;
            // A quote after a digit separates digit groups (1'000); otherwise it opens a
            // character literal.
            if (!isIdentifierChar(code[i - 2 < 0 ? 0 : i - 2]))
                readQuoted(code, i, c);
            continue;
        } else {
            ++i;
            continue;
        }
        literal.end = i;
        // Literals separated by whitespace alone form one key: "ab" and "cd" on two lines become
        // "abcd". The joined literal keeps the first start, so a report points to where the key
        // begins, and takes the new end so that a third piece can join as well.
        if (cpp && !literals.isEmpty() &&
            code.mid(literals.last().end, literal.start - literals.last().end)
                .trimmed()
                .isEmpty()) {
            literals.last().text += literal.text;
            literals.last().end = literal.end;
        } else {
            literals.append(literal);
        }
    }
    return literals;
}

QString sourceDir()
{
    // An unset variable gives an empty string, which the source scan checks for before it walks
    // the tree.
    return qEnvironmentVariable("TARVEX_SOURCE_DIR");
}

struct TableEntry
{
    QString key;
    QString text;
};

// Writes to error on failure only, so the caller has to pass an empty string and test it
// afterwards. After a parse error the entries read so far are still returned.
QList<TableEntry> readTable(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<TableEntry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    TableEntry entry;
    // atEnd() also turns true on a parse error, so the loop ends on damaged input and the error is
    // asked for afterwards.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            entry.key = xml.readElementText();
        else if (xml.name() == QLatin1String("translation")) {
            // The translation completes an entry, so this relies on the context name and the
            // source coming before it. Entries of other contexts are read but dropped.
            entry.text = xml.readElementText();
            if (context == QLatin1String("Localizable"))
                entries.append(entry);
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

QStringList placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(%(?:\d+\$)?[-+ #0']*\d*(?:\.\d+)?(?:hh|h|ll|l|q|L|z|t|j)?[@dDiuUxXoOfFeEgGaAcCsSp%])"));
    QStringList found;
    for (const auto &match : pattern.globalMatch(text))
        found.append(match.captured());
    // Sorting lets a translation change the word order: "%d/%@" and "%@: %d" both give %@ and %d.
    // Repeats are kept, so using a placeholder twice where the key has it once counts as a
    // difference.
    found.sort();
    return found;
}

} // namespace

void LocalizableCoverageTest::everyEnumeratedKeyHasEnglishText()
{
    const LocalizableTable &english = LocalizableTable::bundled(InterfaceLanguage::english);
    QStringList missing;
    // Collects missing keys without stopping, so the assertion after the loops can list them all.
    auto check = [&](const QString &key) {
        if (!english.entry(key))
            missing.append(key);
    };
    for (CaptionNotice notice : allCases<CaptionNotice>())
        check(message(notice));
    for (LessonStartFailure::Case failure : allCases<LessonStartFailure::Case>())
        check(LessonStartFailure(failure).message());
    for (LessonLanguage language : allCases<LessonLanguage>())
        check(labelKey(language));
    for (SessionPhase phase : allCases<SessionPhase>())
        check(title(phase));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    // The fixed counts make an added case fail here until the number is updated, and they show
    // that the loops above had cases to check.
    QCOMPARE(allCases<LessonStartFailure::Case>().size(), 15);
    QCOMPARE(allCases<CaptionNotice>().size(), 16);
}

void LocalizableCoverageTest::everyKeyInTheSourcesHasEnglishText()
{
    QVERIFY2(!sourceDir().isEmpty(), "TARVEX_SOURCE_DIR is not set");
    const LocalizableTable &english = LocalizableTable::bundled(InterfaceLanguage::english);
    QStringList missing;
    int keys = 0;
    QDirIterator it(sourceDir() + QStringLiteral("/src"),
                    {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.qml"),
                     QStringLiteral("*.js")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QString code = QString::fromUtf8(file.readAll());
        // The flag selects the quoting rules: in QML and JavaScript single quotes and backticks
        // also hold strings, and adjacent literals are not joined.
        const bool cpp =
            !path.endsWith(QLatin1String(".qml")) && !path.endsWith(QLatin1String(".js"));
        for (const Literal &literal : stringLiterals(code, cpp)) {
            if (!hasHan(literal.text))
                continue;
            // Counts occurrences, not distinct keys, and does so before the lookup, so the total
            // tells whether the scan works even when many keys are missing.
            ++keys;
            if (!english.entry(literal.text)) {
                const qsizetype line = code.left(literal.start).count(QLatin1Char('\n')) + 1;
                missing.append(QStringLiteral("%1:%2: %3")
                                   .arg(path.mid(sourceDir().size() + 1))
                                   .arg(line)
                                   .arg(literal.text));
            }
        }
    }
    // The lesson core alone looks up several dozen keys; finding none means the scan is broken.
    QVERIFY(keys > 30);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("keys without English text (add them to "
                                                          "resources/Localizable_en.ts):\n") +
                                           missing.join(QLatin1Char('\n'))));
}

void LocalizableCoverageTest::tablesAreWellFormed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("english");
    // The flag turns on the check for Han characters, which would reject nearly every entry of the
    // Chinese table.
    QTest::newRow("english") << "Localizable_en.ts" << true;
    QTest::newRow("simplified chinese") << "Localizable_zh_Hans.ts" << false;
}

void LocalizableCoverageTest::tablesAreWellFormed()
{
    QFETCH(QString, file);
    QFETCH(bool, english);
    QString error;
    const QList<TableEntry> entries =
        readTable(sourceDir() + QStringLiteral("/resources/") + file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A file that parses but holds no entry in the wanted context would otherwise pass, since the
    // loop below would have nothing to check.
    QVERIFY(!entries.isEmpty());

    // Words naming another computer's platform, its programs or its password store. Latin words
    // only as whole words: "machine" and "docked" are fine.
    static const QRegularExpression otherPlatform(QStringLiteral(
        R"(\b(?:Mac|macOS|MacBook|Finder|Keychain|iCloud|Spotlight|Dock|AppKit)\b|钥匙串|访达|程序坞)"));
    QSet<QString> keys;
    QStringList problems;
    for (const TableEntry &entry : entries) {
        if (keys.contains(entry.key))
            problems.append(QStringLiteral("duplicate key: ") + entry.key);
        // Inserted after the duplicate test; the other way round every key would find itself and
        // be reported.
        keys.insert(entry.key);
        if (entry.text.isEmpty())
            problems.append(QStringLiteral("empty text: ") + entry.key);
        if (english && hasHan(entry.text))
            problems.append(QStringLiteral("Chinese in English text: ") + entry.key);
        // The keys keep the wording they were written with; what is shown is this desktop's own.
        if (const QRegularExpressionMatch match = otherPlatform.match(entry.text); match.hasMatch())
            problems.append(QStringLiteral("names another platform (%1): ").arg(match.captured()) +
                            entry.key);
        // A formatted key whose text lost or gained a placeholder would show wrong values.
        if (placeholders(entry.key) != placeholders(entry.text))
            problems.append(QStringLiteral("placeholders differ: ") + entry.key);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(LocalizableCoverageTest)
#include "tst_localizable_coverage.moc"
