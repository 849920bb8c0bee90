/*
 * Checks how the interface language is stored as text and how interface texts are looked up in it.
 * The key of a text is its Chinese wording, which is why a failed lookup can return the key and
 * still be readable. localized returns an entry as it stands, while text also treats the entry, or
 * the key in its place, as a format and fills in the arguments. The missing-table test builds a
 * LocalizableTable directly to see the fallback on its own.
 */
#include "LessonTestPrinting.h"
#include "lesson/InterfaceLanguage.h"
#include "lesson/LocalizableTable.h"

#include <QTest>

using namespace tarvex;

Q_DECLARE_METATYPE(std::optional<tarvex::InterfaceLanguage>)

class InterfaceLanguageTest : public QObject
{
    Q_OBJECT
private slots:
    void storedStrings_data();
    void storedStrings();
    void casesKeepTheirOrderAndCodes();
    void plainLookup_data();
    void plainLookup();
    void missingTableShowsKeys();
    void formattedLookup_data();
    void formattedLookup();
};

// Only en and zh-Hans are accepted, character for character. Nothing is trimmed, case-folded or
// shortened to a base language, so en-US does not fall back to en.
void InterfaceLanguageTest::storedStrings_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<std::optional<InterfaceLanguage>>("expected");
    QTest::newRow("en") << "en" << std::optional(InterfaceLanguage::english);
    QTest::newRow("zh-Hans") << "zh-Hans" << std::optional(InterfaceLanguage::simplifiedChinese);
    QTest::newRow("bare zh") << "zh" << std::optional<InterfaceLanguage>();
    QTest::newRow("en-US") << "en-US" << std::optional<InterfaceLanguage>();
    QTest::newRow("upper case") << "EN" << std::optional<InterfaceLanguage>();
    QTest::newRow("lower-case script") << "zh-hans" << std::optional<InterfaceLanguage>();
    QTest::newRow("underscore") << "zh_Hans" << std::optional<InterfaceLanguage>();
    QTest::newRow("padded") << " en" << std::optional<InterfaceLanguage>();
    QTest::newRow("case name") << "english" << std::optional<InterfaceLanguage>();
    QTest::newRow("empty") << "" << std::optional<InterfaceLanguage>();
}

void InterfaceLanguageTest::storedStrings()
{
    QFETCH(QString, stored);
    QFETCH(std::optional<InterfaceLanguage>, expected);
    QCOMPARE(fromStoredString<InterfaceLanguage>(stored), expected);
}

// Both the order and the codes are fixed here. Since reading is exact, text stored under an old
// code would no longer be read after the code changed.
void InterfaceLanguageTest::casesKeepTheirOrderAndCodes()
{
    const QList<InterfaceLanguage> expected{InterfaceLanguage::english,
                                            InterfaceLanguage::simplifiedChinese};
    QCOMPARE(allCases<InterfaceLanguage>(), expected);
    QCOMPARE(storedString(InterfaceLanguage::english), QStringLiteral("en"));
    QCOMPARE(storedString(InterfaceLanguage::simplifiedChinese), QStringLiteral("zh-Hans"));
}

void InterfaceLanguageTest::plainLookup_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("english entry") << InterfaceLanguage::english << "英语"
                                   << "English";
    QTest::newRow("chinese entry") << InterfaceLanguage::simplifiedChinese << "英语"
                                   << "英语";
    // A key the English table lacks is shown in Chinese rather than as nothing.
    QTest::newRow("english without entry") << InterfaceLanguage::english << "表中没有的文字"
                                           << "表中没有的文字";
    QTest::newRow("chinese without entry")
        << InterfaceLanguage::simplifiedChinese << "表中没有的文字"
        << "表中没有的文字";
    // The plain lookup leaves both %% and %d untouched, so a key with placeholders must go through
    // text to be filled in.
    QTest::newRow("percent signs are not formatted")
        << InterfaceLanguage::english << "100%% 完成 %d"
        << "100%% 完成 %d";
    QTest::newRow("empty key") << InterfaceLanguage::english << ""
                               << "";
}

void InterfaceLanguageTest::plainLookup()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(localized(language, key), expected);
}

void InterfaceLanguageTest::missingTableShowsKeys()
{
    // Both tables are built into the program.
    QVERIFY(!LocalizableTable::bundled(InterfaceLanguage::english).isEmpty());
    QVERIFY(!LocalizableTable::bundled(InterfaceLanguage::simplifiedChinese).isEmpty());

    // Loading from this path gives an empty table and not an error, and later lookups then have to
    // cope with it.
    const LocalizableTable missing(QStringLiteral(":/i18n/Localizable_missing.qm"));
    QVERIFY(missing.isEmpty());
    // The English table has an entry for this key, so nullopt shows that a table does not borrow
    // from a bundled one. entry reports the gap, while text covers it by returning the key.
    QCOMPARE(missing.entry(QStringLiteral("英语")), std::nullopt);
    QCOMPARE(missing.text(QStringLiteral("系统声音")), QStringLiteral("系统声音"));
}

// Arguments fill the placeholders from left to right, in these rows %d with a number and %@ with a
// text.
void InterfaceLanguageTest::formattedLookup_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<FormatArgument>>("arguments");
    QTest::addColumn<QString>("expected");

    const InterfaceLanguage en = InterfaceLanguage::english;
    const InterfaceLanguage zh = InterfaceLanguage::simplifiedChinese;
    QTest::newRow("chinese") << zh << "%d 秒后可再查询" << QList<FormatArgument>{5}
                             << "5 秒后可再查询";
    QTest::newRow("english entry")
        << en << "%d 秒后可再查询" << QList<FormatArgument>{5} << "Check again in 5 s";
    // With no English entry the Chinese key becomes the format, so the argument is still put in.
    QTest::newRow("key without entry")
        << en << "还剩 %@ 分钟" << QList<FormatArgument>{"2.5"} << "还剩 2.5 分钟";
    // Unlike the plain lookup, the format step turns a doubled percent sign into one.
    QTest::newRow("no arguments") << en << "100%% 完成" << QList<FormatArgument>{} << "100% 完成";
    QTest::newRow("missing argument stays visible")
        << zh << "%d 和 %d" << QList<FormatArgument>{1} << "1 和 %d";
    // There is only one placeholder, so "3" is used and 4 is dropped without an error.
    QTest::newRow("surplus argument ignored")
        << zh << "共 %@ 条" << QList<FormatArgument>{"3", 4} << "共 3 条";
}

void InterfaceLanguageTest::formattedLookup()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, key);
    QFETCH(QList<FormatArgument>, arguments);
    QFETCH(QString, expected);
    QCOMPARE(text(language, key, arguments), expected);
}

QTEST_GUILESS_MAIN(InterfaceLanguageTest)
#include "tst_interface_language.moc"
