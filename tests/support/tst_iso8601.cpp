/*
 * Checks reading and writing of ISO 8601 texts and the conversion between Date and QDateTime.
 * Reading is strict: one parser takes only texts with a fraction of a second, another only texts
 * without, and a combined one takes either form. Table rows give expected values in seconds since
 * 1970, although Date itself counts from 2001, so the rows test that shift as well. Writing gives
 * UTC text and refuses dates it cannot express in four-digit years; a round trip then ties writer
 * and parser together.
 */
#include "support/Date.h"
#include "support/Iso8601.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace tarvex;

namespace {
// An invalid QVariant marks a refused text; otherwise the expected seconds since 1970.
QVariant refused()
{
    // An invalid QVariant differs from QVariant(0.0), which would be a proper expected date, the
    // start of 1970.
    return QVariant();
}
} // namespace

class Iso8601Test : public QObject
{
    Q_OBJECT
private slots:
    void readsEachFormOnly_data();
    void readsEachFormOnly();
    void keepsMillisecondDifferences();
    void writesUtcForms_data();
    void writesUtcForms();
    void writtenTextReadsBack();
    void convertsDatesToDateTimes();
};

// Each row gives the outcome for both strict parsers. No row expects a date from both, since a
// text either has a fraction or has none.
void Iso8601Test::readsEachFormOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("withFraction");
    QTest::addColumn<QVariant>("withoutFraction");

    const double may1 = 1714552200; // 2024-05-01T08:30:00Z
    QTest::newRow("fraction, Z") << "2024-05-01T08:30:00.000Z" << QVariant(may1) << refused();
    // Local time is ahead of UTC by the offset, so the offset is subtracted: 08:30 at +08:00 is
    // 00:30 UTC.
    QTest::newRow("fraction, offset")
        << "2024-05-01T08:30:00.250+08:00" << QVariant(may1 - 8 * 3600 + 0.25) << refused();
    QTest::newRow("one fraction digit")
        << "2024-05-01T08:30:00.5Z" << QVariant(may1 + 0.5) << refused();
    QTest::newRow("nine fraction digits")
        << "2024-05-01T08:30:00.123456789Z" << QVariant(may1 + 0.123456789) << refused();
    QTest::newRow("no fraction, Z") << "2024-05-01T08:30:00Z" << refused() << QVariant(may1);
    QTest::newRow("no fraction, offset")
        << "2024-05-01T08:30:00+08:00" << refused() << QVariant(may1 - 8 * 3600);
    // A negative offset is added, and its minutes share the sign: 08:30 at -05:30 is 14:00 UTC,
    // 5.5 hours later.
    QTest::newRow("negative offset")
        << "2024-05-01T08:30:00-05:30" << refused() << QVariant(may1 + 5.5 * 3600);
    // Midnight at +01:00 is 23:00 UTC on 31 December 2023, so day, month and year all change.
    QTest::newRow("offset crosses a day")
        << "2024-01-01T00:00:00+01:00" << refused() << QVariant(1704063600.0);
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << refused() << QVariant(1709164800.0);
    // The fraction counts forward from the whole second even before 1970: 23:59:59 is -1, and
    // adding 0.5 gives -0.5, not -1.5.
    QTest::newRow("before 1970") << "1969-12-31T23:59:59.5Z" << QVariant(-0.5) << refused();
    // Ties the constant that Date uses for its shift to a real calendar date.
    QTest::newRow("reference date")
        << "2001-01-01T00:00:00Z" << refused() << QVariant(Date::secondsFrom1970To2001);

    // Each of these must be refused by both strict parsers and by the combined one. Several are
    // valid in wider readings of ISO 8601, such as the basic format, a comma fraction or hour 24.
    const char *neither[] = {
        "2024-05-01T08:30:00",       // no zone
        "2024-05-01T08:30:00.000",   // no zone
        "2024-05-01 08:30:00Z",      // space for T
        "2024-05-01t08:30:00Z",      // lower-case t
        "2024-05-01T08:30:00z",      // lower-case z
        "2024-05-01",                // date only
        "2024-05-01T08:30Z",         // no seconds
        "2024-05-01T08:30:00.Z",     // empty fraction
        "2024-05-01T08:30:00,5Z",    // comma fraction
        "2024-05-01T08:30:00+0800",  // offset without colon
        "2024-05-01T08:30:00+08",    // offset without minutes
        "2024-05-01T08:30:00+24:00", // offset hour out of range
        "2024-05-01T08:30:00+08:60", // offset minute out of range
        "2024-05-01T08:30:00 Z",     // space before zone
        " 2024-05-01T08:30:00Z",     // leading space
        "2024-05-01T08:30:00Z ",     // trailing space
        "2024-05-01T08:30:00ZZ",     // two zones
        "+2024-05-01T08:30:00Z",     // signed year
        "24-05-01T08:30:00Z",        // short year
        "2024-5-01T08:30:00Z",       // one-digit month
        "20240501T083000Z",          // basic format
        "2024-00-01T00:00:00Z",      // month zero
        "2024-13-01T00:00:00Z",      // month 13
        "2024-02-30T00:00:00Z",      // no such day
        "2023-02-29T00:00:00Z",      // not a leap year
        "2024-04-31T00:00:00Z",      // April has 30 days
        "2024-05-01T24:00:00Z",      // hour 24
        "2024-05-01T23:60:00Z",      // minute 60
        "2024-05-01T23:59:60Z",      // leap second
        "",
    };
    for (const char *text : neither)
        QTest::newRow(qPrintable(QStringLiteral("refused: '%1'").arg(QLatin1String(text))))
            << QString::fromLatin1(text) << refused() << refused();
    // QChar::isDigit() accepts digits outside ASCII, so a reader built on it would take this year;
    // only 0 to 9 may pass.
    QTest::newRow("refused: full-width digits")
        << QString::fromUtf8("\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-05-01T08:30:00Z")
        << refused() << refused();
}

void Iso8601Test::readsEachFormOnly()
{
    QFETCH(QString, text);
    QFETCH(QVariant, withFraction);
    QFETCH(QVariant, withoutFraction);

    const auto check = [](const std::optional<Date> &parsed, const QVariant &expected) {
        if (!expected.isValid())
            return !parsed.has_value();
        // Near 1.7e9 seconds a double moves in steps of about 2.4e-7, so nine fraction digits
        // cannot be kept exactly. The tolerance of 1e-6 allows for that and still notices an error
        // of a millisecond.
        return parsed.has_value() &&
               std::fabs(parsed->secondsSince1970() - expected.toDouble()) < 1e-6;
    };
    // Both strict parsers see every text, so taking the other form's text counts as a failure too.
    // Where neither column holds a date, the combined reader below must refuse as well.
    QVERIFY(check(Iso8601::parseWithFractionalSeconds(text), withFraction));
    QVERIFY(check(Iso8601::parseWithoutFractionalSeconds(text), withoutFraction));
    // The combined reader takes whichever form the text has.
    QVERIFY(check(Iso8601::parse(text), withFraction.isValid() ? withFraction : withoutFraction));
}

void Iso8601Test::keepsMillisecondDifferences()
{
    // Limits such as "equal to within 0.01 s" compare dates far from the reference date.
    const Date connectBy = *Iso8601::parse(u"2031-07-19T12:00:00.000Z");
    const Date fiveLater = *Iso8601::parse(u"2031-07-19T12:00:00.005Z");
    // 20:00 at +08:00 is 12:00 UTC, so this is 10 ms after the first date and also shows that the
    // offset does not cost precision.
    const Date tenLater = *Iso8601::parse(u"2031-07-19T20:00:00.010+08:00");
    // In 2031 a count from 2001 is near 9.6e8, where a double is off by at most about 6e-8, within
    // this tolerance. Counting from 1970 could be off by about 1.2e-7 and might fail.
    QVERIFY(std::fabs(fiveLater.secondsSince(connectBy) - 0.005) < 1e-7);
    QVERIFY(std::fabs(tenLater.secondsSince(connectBy) - 0.010) < 1e-7);
    QVERIFY(tenLater > fiveLater);
}

void Iso8601Test::writesUtcForms_data()
{
    QTest::addColumn<double>("secondsSince1970");
    QTest::addColumn<QString>("milliseconds");
    QTest::addColumn<QString>("wholeSeconds");

    QTest::newRow("epoch") << 0.0 << "1970-01-01T00:00:00.000Z"
                           << "1970-01-01T00:00:00Z";
    QTest::newRow("with fraction") << 1714552200.25 << "2024-05-01T08:30:00.250Z"
                                   << "2024-05-01T08:30:00Z";
    // The two writers treat the fraction differently. With milliseconds .9996 rounds to 1.000 and
    // carries into the next second; the whole-second form drops the fraction and stays at
    // 08:30:00.
    QTest::newRow("rounds to the next second") << 1714552200.9996 << "2024-05-01T08:30:01.000Z"
                                               << "2024-05-01T08:30:00Z";
    // Dropping the fraction goes down to the earlier second, not towards zero: -0.5 becomes
    // 23:59:59 and not midnight of 1970.
    QTest::newRow("before 1970") << -0.5 << "1969-12-31T23:59:59.500Z"
                                 << "1969-12-31T23:59:59Z";
    QTest::newRow("leap day") << 1709164800.0 << "2024-02-29T00:00:00.000Z"
                              << "2024-02-29T00:00:00Z";
    QTest::newRow("last representable") << 253402300799.0 << "9999-12-31T23:59:59.000Z"
                                        << "9999-12-31T23:59:59Z";
    // One second after the row above, the year would need five digits. An empty expected text
    // means that the writer gives none.
    QTest::newRow("year 10000") << 253402300800.0 << ""
                                << "";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << ""
                                  << "";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << ""
                              << "";
}

void Iso8601Test::writesUtcForms()
{
    QFETCH(double, secondsSince1970);
    QFETCH(QString, milliseconds);
    QFETCH(QString, wholeSeconds);
    const Date date = Date::fromSecondsSince1970(secondsSince1970);
    // A refused date comes back as nullopt, which value_or() turns into an empty string so that it
    // can be compared with the table.
    QCOMPARE(Iso8601::writeWithMilliseconds(date).value_or(QString()), milliseconds);
    QCOMPARE(Iso8601::write(date).value_or(QString()), wholeSeconds);
}

void Iso8601Test::writtenTextReadsBack()
{
    // The values have at most three decimals, as much as the written form holds. -86400.001 covers
    // a negative time with a fraction: it is written as 1969-12-30T23:59:59.999Z.
    for (const double seconds : {0.0, 1714552200.123, -86400.001, 978307200.999}) {
        const Date date = Date::fromSecondsSince1970(seconds);
        const QString text = *Iso8601::writeWithMilliseconds(date);
        const auto back = Iso8601::parseWithFractionalSeconds(text);
        // Checked before `back` is dereferenced; on failure the message shows the written text,
        // since the loop has no row names.
        QVERIFY2(back, qPrintable(text));
        QVERIFY2(std::fabs(back->secondsSince1970() - seconds) < 1e-6, qPrintable(text));
    }
}

void Iso8601Test::convertsDatesToDateTimes()
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    QCOMPARE(Date{0}.toDateTime(), reference);
    // The fraction of a second has to survive as milliseconds: 90.5 s is 90500 ms.
    QCOMPARE(Date{90.5}.toDateTime(), reference.addMSecs(90500));
    QCOMPARE(Date::fromDateTime(reference.addSecs(-60))->secondsSince2001, -60.0);
    QCOMPARE(Date::fromSecondsSince1970(1714552200).toDateTime(),
             QDateTime(QDate(2024, 5, 1), QTime(8, 30), QTimeZone::utc()));
    // The two directions report failure differently: an invalid QDateTime gives an empty optional,
    // while a Date that is not finite gives an invalid QDateTime.
    QVERIFY(!Date::fromDateTime(QDateTime()).has_value());
    QVERIFY(!Date{std::numeric_limits<double>::quiet_NaN()}.toDateTime().isValid());
    QVERIFY(!Date{std::numeric_limits<double>::infinity()}.toDateTime().isValid());

    // A date that is not a number equals nothing, itself included.
    const Date nan{std::numeric_limits<double>::quiet_NaN()};
    // Written with == and a negation to call that operator directly. Code that looks for a date by
    // equality will not find one that is not a number.
    QVERIFY(!(nan == nan));
    QVERIFY(Date{1} < Date{2});
}

QTEST_GUILESS_MAIN(Iso8601Test)
#include "tst_iso8601.moc"
