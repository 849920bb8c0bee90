#include "views/lesson/ReadingFollow.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace tarvex;

namespace {

// The reading list as its QML scrolls it: a visible area of 600 points over content whose last
// 24 points are padding under the end marker. It reports its edges after every change and obeys
// the follow's requests to go to the end, as the view does.
struct SimulatedList
{
    static constexpr double visible = 600;
    static constexpr double inset = 24;

    ReadingFollow follow;
    double contentHeight = 2000;
    double contentY = 0;
    int scrollsToLatest = 0;

    SimulatedList()
    {
        follow.setTrailingInset(inset);
        QObject::connect(&follow, &ReadingFollow::scrollToLatest, [this] {
            ++scrollsToLatest;
            contentY = maxY();
            report();
        });
    }

    double maxY() const { return std::max(0.0, contentHeight - visible); }
    double fromEnd() const { return maxY() - contentY; }
    void report() { follow.reportBounds(-contentY, contentHeight - inset - contentY, visible); }
    void scrollBy(double delta)
    {
        contentY = std::clamp(contentY + delta, 0.0, maxY());
        report();
    }

    // One step of a script: "appear", "wheel -27" (a wheel turn; negative goes back), "drag
    // -300" (press, move, release), "grow 100" (the content grows at its end), "caption 100"
    // (a new caption makes it grow), "select", "keyselect", "close", "back".
    void run(const QString &step)
    {
        const QStringList parts = step.split(u' ', Qt::SkipEmptyParts);
        const QString verb = parts.value(0);
        const double amount = parts.value(1).toDouble();
        if (verb == u"appear") {
            follow.appeared();
        } else if (verb == u"wheel" || verb == u"drag") {
            follow.userScrollBegan();
            scrollBy(amount);
            follow.userScrollEnded();
        } else if (verb == u"grow") {
            contentHeight += amount;
            report();
        } else if (verb == u"caption") {
            contentHeight += amount;
            report();
            follow.captionsChanged();
        } else if (verb == u"select") {
            follow.selectionChanged(QStringLiteral("s1"), false);
        } else if (verb == u"keyselect") {
            follow.selectionChanged(QStringLiteral("s1"), true);
        } else if (verb == u"close") {
            follow.selectionChanged(std::nullopt, false);
        } else if (verb == u"back") {
            follow.backToLatest();
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
};

} // namespace

class ReadingFollowTest : public QObject
{
    Q_OBJECT

private slots:
    void script_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("following");
        QTest::addColumn<bool>("nearLatest");
        // How far the visible area's bottom is from the content's end afterwards.
        QTest::addColumn<double>("fromEnd");

        QTest::newRow("at the end, captions keep it there")
            << "appear; caption 120; caption 80" << true << true << 0.0;
        QTest::newRow("back by 27 with the wheel still follows")
            << "appear; wheel -27" << true << true << 27.0;
        QTest::newRow("back by 27, the next caption goes to the end")
            << "appear; wheel -27; caption 100" << true << true << 0.0;
        QTest::newRow("back by 29 with the wheel stops following")
            << "appear; wheel -29" << false << false << 29.0;
        QTest::newRow("back by 29, captions below leave the text where it is")
            << "appear; wheel -29; caption 100; caption 100" << false << false << 229.0;
        QTest::newRow("a drag back and forth to within reach follows again")
            << "appear; drag -400; caption 50; drag 430" << true << true << 20.0;
        QTest::newRow("a wheel turn of a few points back stops nothing")
            << "appear; wheel -3; wheel -3; caption 40" << true << true << 0.0;
        QTest::newRow("content growing at the end while following is followed")
            << "appear; grow 300" << true << true << 0.0;
        QTest::newRow("content growing while scrolled back is not followed")
            << "appear; wheel -200; grow 300" << false << false << 500.0;
        QTest::newRow("back to latest from far back")
            << "appear; drag -900; caption 60; back" << true << true << 0.0;
        QTest::newRow("closing a word jumps to the end even when not following before")
            << "appear; wheel -500; select; close" << true << true << 0.0;
        QTest::newRow("a selected word holds the list while captions arrive")
            << "appear; select; caption 100" << true << false << 100.0;
        QTest::newRow("a keyboard selection does not stop following")
            << "appear; keyselect; close; caption 30" << true << true << 0.0;
        QTest::newRow("the lesson ended and the next one starts at the end")
            << "appear; wheel -500; appear" << true << true << 0.0;
    }

    void script()
    {
        QFETCH(QString, script);
        QFETCH(bool, following);
        QFETCH(bool, nearLatest);
        QFETCH(double, fromEnd);

        SimulatedList list;
        list.report();
        for (const QString &step : script.split(u';'))
            list.run(step.trimmed());

        QCOMPARE(list.follow.following(), following);
        QCOMPARE(list.follow.nearLatest(), nearLatest);
        QCOMPARE(list.fromEnd(), fromEnd);
    }

    void theFirstReportOnlyRecordsTheTop()
    {
        ReadingFollow follow;
        follow.appeared();
        QSignalSpy changes(&follow, &ReadingFollow::followingChanged);
        // Far back and moved down against nothing remembered: nothing to compare with yet.
        follow.reportBounds(-100, 2000, 600);
        QVERIFY(follow.following());
        QCOMPARE(changes.count(), 0);
        // The next report compares with it.
        follow.reportBounds(-50, 2050, 600);
        QVERIFY(!follow.following());
    }

    void contentMovingUpWithinReachFollowsAgain()
    {
        // A scroll that brings the end within reach counts whoever made it.
        ReadingFollow follow;
        follow.reportBounds(0, 1500, 600);
        follow.userScrollBegan();
        QVERIFY(!follow.following());
        follow.reportBounds(-880, 620, 600);
        QVERIFY(follow.following());
    }

    void theListsOwnScrollsAreNotTheUsers()
    {
        SimulatedList list;
        list.follow.appeared();
        // Moved back by 40 points by the list itself: the end is still within the padding's
        // reach, and nothing stops following.
        list.scrollBy(-40);
        QVERIFY(list.follow.following());
        QVERIFY(!list.follow.userScrolling());
        // The same distance under the user's wheel stops it.
        list.follow.backToLatest();
        list.run(QStringLiteral("wheel -40"));
        QVERIFY(!list.follow.following());
    }

    void keepsTheReadRowInPlace()
    {
        ReadingFollow follow;
        follow.setTrailingInset(24);
        follow.userScrollBegan();
        follow.setAnchor(QStringLiteral("row-7"), -20);
        // While the user's hand is on the list, the user decides where it is.
        QCOMPARE(follow.anchorCorrection(QStringLiteral("row-7"), 30), 0.0);
        follow.reportBounds(-600, 1800, 600);
        follow.userScrollEnded();
        QVERIFY(!follow.following());
        QCOMPARE(follow.anchorID(), QStringLiteral("row-7"));

        // Text above the row grew by 50 points: scroll down by as much.
        QCOMPARE(follow.anchorCorrection(QStringLiteral("row-7"), 30), 50.0);
        // It shrank: scroll up.
        QCOMPARE(follow.anchorCorrection(QStringLiteral("row-7"), -32), -12.0);
        // Nothing moved, or less than a point.
        QCOMPARE(follow.anchorCorrection(QStringLiteral("row-7"), -20.4), 0.0);
        // Another row is not the one being read.
        QCOMPARE(follow.anchorCorrection(QStringLiteral("row-8"), 30), 0.0);

        // Following again, the end is what stays in view and the anchor goes.
        follow.backToLatest();
        QVERIFY(follow.anchorID().isEmpty());
        QCOMPARE(follow.anchorCorrection(QStringLiteral("row-7"), 30), 0.0);
    }

    void aKeyboardSelectionCentresItsRow()
    {
        ReadingFollow follow;
        QSignalSpy rows(&follow, &ReadingFollow::scrollToRow);
        QSignalSpy ends(&follow, &ReadingFollow::scrollToLatest);
        follow.selectionChanged(QStringLiteral("s4"), false);
        QCOMPARE(rows.count(), 0);
        follow.selectionChanged(QStringLiteral("s5"), true);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.first().first().toString(), QStringLiteral("s5"));
        QVERIFY(follow.pinned());
        // Pinned: neither captions nor an end out of reach move the list.
        follow.captionsChanged();
        follow.reportBounds(0, 3000, 600);
        QCOMPARE(ends.count(), 0);
        follow.selectionChanged(std::nullopt, false);
        QVERIFY(!follow.pinned());
        QCOMPARE(ends.count(), 1);
    }
};

QTEST_GUILESS_MAIN(ReadingFollowTest)
#include "tst_reading_follow.moc"
