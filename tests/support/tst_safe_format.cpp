/*
 * Checks a formatter that fills printf-style texts, with %@ added for any kind of value, from a
 * list of typed arguments instead of C varargs. Table rows carry the arguments as variants; the
 * test turns them into FormatArgument values and formats each row under two locales. Conversions
 * that cannot be filled stay in the output as written, and a value of another type than the
 * conversion asks for is still shown. Separate tests cover locale rules and huge widths.
 */
#include "support/SafeFormat.h"

#include <QTest>

#include <limits>

using namespace tarvex;

class SafeFormatTest : public QObject
{
    Q_OBJECT
private slots:
    void formatsTableTexts_data();
    void formatsTableTexts();
    void usesTheLocaleDecimalPoint();
    void boundsHostileWidths();
};

// Arguments come as a QVariantList: strings are texts, integers whole numbers, doubles doubles.
void SafeFormatTest::formatsTableTexts_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("seconds") << QString::fromUtf8("%d 秒后可再查询") << QVariantList{5}
                             << QString::fromUtf8("5 秒后可再查询");
    QTest::newRow("clock") << "%02d:%02d" << QVariantList{3, 7} << "03:07";
    // Width is a minimum: 125 has three digits, so %02d neither pads nor cuts it.
    QTest::newRow("clock past two digits") << "%02d:%02d" << QVariantList{125, 0} << "125:00";
    QTest::newRow("percent after number")
        << QString::fromUtf8("峰值 %d%%") << QVariantList{42} << QString::fromUtf8("峰值 42%");
    QTest::newRow("doubled percent without arguments") << "100%%" << QVariantList{} << "100%";
    QTest::newRow("texts in turn")
        << QString::fromUtf8("账户，%@，%@，%@") << QVariantList{"a", "b", "c"}
        << QString::fromUtf8("账户，a，b，c");
    QTest::newRow("two numbers") << "%d / %d" << QVariantList{1, 2} << "1 / 2";
    // Positions count from 1, so %2$@ takes "y" and %1$@ takes "x".
    QTest::newRow("positional") << "%2$@ then %1$@" << QVariantList{"x", "y"} << "y then x";
    QTest::newRow("positional number")
        << "%1$d%% of %2$@" << QVariantList{50, "quota"} << "50% of quota";
    QTest::newRow("positional reused") << "%1$@%1$@" << QVariantList{"ab"} << "abab";
    QTest::newRow("C string conversion") << "%s!" << QVariantList{"hi"} << "hi!";
    QTest::newRow("length modifiers")
        << "%ld %lld %lu %qd %zd" << QVariantList{1, 2, 3, 4, 5} << "1 2 3 4 5";
    QTest::newRow("precision") << "%.1f h" << QVariantList{2.26} << "2.3 h";
    QTest::newRow("default precision") << "%f" << QVariantList{1.5} << "1.500000";
    QTest::newRow("zero precision") << "%.0f" << QVariantList{2.6} << "3";
    // The width of 6 counts the sign and the point, and the zero goes between sign and digits:
    // -3.14 has five characters and becomes -03.14.
    QTest::newRow("padded float") << "%06.2f" << QVariantList{-3.14159} << "-03.14";
    QTest::newRow("integer to float") << "%.1f" << QVariantList{2} << "2.0";
    QTest::newRow("width and flags")
        << "[%5d|%-5d|%+d|% d]" << QVariantList{42, 42, 42, 42} << "[   42|42   |+42| 42]";
    QTest::newRow("zero pad negative") << "%04d" << QVariantList{-5} << "-005";
    QTest::newRow("integer precision") << "%.3d" << QVariantList{7} << "007";
    QTest::newRow("hex and octal") << "%x %X %o" << QVariantList{255, 255, 8} << "ff FF 10";
    // The magnitude of this value does not fit in qlonglong, so code that negates it before
    // writing the digits would overflow.
    QTest::newRow("smallest integer")
        << "%d" << QVariantList{std::numeric_limits<qlonglong>::min()} << "-9223372036854775808";
    QTest::newRow("double cut toward zero") << "%d %d" << QVariantList{2.9, -2.9} << "2 -2";
    // 1e300 is outside the 64-bit range, where a C++ cast is undefined, so the double's own text
    // is expected instead.
    QTest::newRow("huge double as integer") << "%d" << QVariantList{1e300} << "1e+300";
    QTest::newRow("text for number") << "%d s" << QVariantList{"abc"} << "abc s";
    QTest::newRow("number for text") << "%@ / %@" << QVariantList{5, 22.5} << "5 / 22.5";
    QTest::newRow("padded text") << "[%5@]" << QVariantList{"ab"} << "[   ab]";
    QTest::newRow("missing argument")
        << QString::fromUtf8("%d 秒") << QVariantList{} << QString::fromUtf8("%d 秒");
    // The first conversion uses up the only argument; the second finds none and is copied through
    // unchanged.
    QTest::newRow("missing second argument") << "%@ and %@" << QVariantList{"a"} << "a and %@";
    QTest::newRow("missing positional") << "%1$@ %3$@" << QVariantList{"a", "b"} << "a %3$@";
    QTest::newRow("surplus argument") << "%@" << QVariantList{"a", "b"} << "a";
    QTest::newRow("no conversions") << "plain" << QVariantList{"a"} << "plain";
    QTest::newRow("trailing percent") << "100%" << QVariantList{} << "100%";
    QTest::newRow("unknown conversion") << "%k%y" << QVariantList{1} << "%k%y";
    // In C, %n writes through a pointer argument. Here it is plain text, even with an argument at
    // hand.
    QTest::newRow("write-back conversion") << "%n" << QVariantList{1} << "%n";
    QTest::newRow("star width") << "%*d" << QVariantList{5, 1} << "%*d";
    QTest::newRow("position zero") << "%0$@" << QVariantList{"a"} << "%0$@";
    QTest::newRow("not a number") << "%.1f"
                                  << QVariantList{std::numeric_limits<double>::quiet_NaN()}
                                  << "nan";
    // The zero flag pads only digits: -inf is four characters, so width 5 adds a space.
    QTest::newRow("infinite") << "%05.1f" << QVariantList{-std::numeric_limits<double>::infinity()}
                              << " -inf";
}

void SafeFormatTest::formatsTableTexts()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, expected);

    QList<FormatArgument> values;
    for (const QVariant &argument : arguments) {
        switch (argument.typeId()) {
        case QMetaType::QString:
            values.append(argument.toString());
            break;
        case QMetaType::Double:
            values.append(argument.toDouble());
            break;
        // Whole numbers of either size, int or qlonglong, end up here and are widened to 64 bits.
        default:
            values.append(argument.toLongLong());
            break;
        }
    }
    // Both locales use a point as decimal mark, so one expected text serves for both.
    for (const char *locale : {"en", "zh-Hans"})
        QCOMPARE(SafeFormat::format(format, QLocale(QString::fromLatin1(locale)), values),
                 expected);
}

void SafeFormatTest::usesTheLocaleDecimalPoint()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(SafeFormat::format(u"%.1f", german, {2.26}), QStringLiteral("2,3"));
    // Even in a locale that groups thousands, %d writes bare digits; the apostrophe flag in the
    // next check turns grouping on.
    QCOMPARE(SafeFormat::format(u"%d", german, {12345}), QStringLiteral("12345"));
    QCOMPARE(SafeFormat::format(u"%'d", QLocale(QStringLiteral("en")), {1234567}),
             QStringLiteral("1,234,567"));
    QCOMPARE(SafeFormat::format(u"%@ %@", QLocale::c(), {QStringView(u"view"), u"literal"}),
             QStringLiteral("view literal"));
}

void SafeFormatTest::boundsHostileWidths()
{
    // The width 999999999999 does not even fit in 32 bits. The output must stay short, yet still
    // be padded with spaces and keep both values around the bar.
    const QString result =
        SafeFormat::format(u"%999999999999d|%.999999999f", QLocale::c(), {1, 1.0});
    QVERIFY(result.size() < 10000);
    QVERIFY(result.startsWith(u' '));
    QVERIFY(result.contains(u"1|1."));
}

QTEST_GUILESS_MAIN(SafeFormatTest)
#include "tst_safe_format.moc"
