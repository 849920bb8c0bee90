/*
 * Checks the conversion of elapsed seconds to minutes and seconds, row by row, including input
 * that is negative, not finite or too large.
 */
#include "lesson/LessonTimestamp.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tarvex;

// The elapsed-time text of the lesson screens and the caption panel.
class LessonTimestampTest : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
};

void LessonTimestampTest::text_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "00:00";
    QTest::newRow("fraction truncated") << 59.999 << "00:59";
    QTest::newRow("a minute") << 60.0 << "01:00";
    // 3725.5 loses its fraction, and 3725 is 62 * 60 + 5, so the minutes run past 59.
    QTest::newRow("minutes not wrapped at an hour") << 3725.5 << "62:05";
    QTest::newRow("beyond 99 minutes") << 6000.0 << "100:00";
    QTest::newRow("negative") << -5.0 << "00:00";
    QTest::newRow("not a number") << std::nan("") << "00:00";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "00:00";
    // 1e300 does not fit a 64-bit integer, so it is limited before conversion; 2^62 leaves 4
    // seconds after division by 60.
    QTest::newRow("clamped to 2^62")
        << 1e300 << QString::number(4611686018427387904LL / 60) + ":04";
}

void LessonTimestampTest::text()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(LessonTimestamp::text(seconds), expected);
}

QTEST_APPLESS_MAIN(LessonTimestampTest)
#include "tst_lesson_timestamp.moc"
