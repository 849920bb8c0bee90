// ctest-labels: tls
#include "LessonScenes.h"

#include "controls/CourseMenu.h"

#include <QSignalSpy>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The first four are compared with the menu's notices; the last is the title of an entry.
const QString unavailable = QStringLiteral("课程目录暂不可用");
const QString cached = QStringLiteral("正在使用缓存课程目录");
const QString gone = QStringLiteral("原课程已失效，请重新选择课程或未分类。");
const QString refreshFailed = QStringLiteral("课程目录刷新失败，可使用缓存或未分类继续。");
const QString reselect = QStringLiteral("原课程 · 请重新选择");

// The entries' titles, a key marked with "key:".
QStringList titles(const CourseMenu &menu)
{
    QStringList titles;
    for (const QVariant &entry : menu.entries()) {
        const QVariantMap map = entry.toMap();
        // The mark keeps fixed wording apart from course names: "key:未分类" is a text to be looked
        // up, while "Physics" is shown as it stands. An entry without the flag counts as a name.
        titles.append((map.value("key").toBool() ? QStringLiteral("key:") : QString()) +
                      map.value("title").toString());
    }
    return titles;
}

} // namespace

class CourseMenuTest : public QObject
{
    Q_OBJECT
private slots:
    void entriesAndNotices_data();
    void entriesAndNotices();
    void choosingUncategorisedDropsTheExtraEntry();
    void refreshButtonFollowsTheDirectory();
    void managementPageInTheInterfaceLanguage();
};

void CourseMenuTest::entriesAndNotices_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("snapshot");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("notices");

    const QString none;
    // The entry for no course is there even when nothing could be loaded, so the menu always has
    // something at index 0 in these rows.
    QTest::newRow("nothing loaded, nothing chosen")
        << "none" << none << none << QStringList{"key:未分类"} << 0
        << QStringList{unavailable, refreshFailed};
    // No name is known for the chosen course, neither from a directory nor from a snapshot, so its
    // extra entry asks for a new choice.
    QTest::newRow("nothing loaded, a course chosen")
        << "none" << physicsID << none << QStringList{"key:未分类", "key:" + reselect} << 1
        << QStringList{unavailable, refreshFailed};
    // The same case with a name from the record: the snapshot's text replaces the request to
    // choose again.
    QTest::newRow("nothing loaded, a record's course")
        << "none" << physicsID << "Physics" << QStringList{"key:未分类", "Physics"} << 1
        << QStringList{unavailable, refreshFailed};
    QTest::newRow("fresh, listed course")
        << "fresh" << chemistryID << none << QStringList{"key:未分类", "Chemistry", "Physics"} << 1
        << QStringList{};
    // Two listed courses take indexes 1 and 2, so the extra entry for the missing one lands at 3.
    // The directory is fresh, which is why the course can be called gone.
    QTest::newRow("fresh, course gone")
        << "fresh" << historyID << "History"
        << QStringList{"key:未分类", "Chemistry", "Physics", "History"} << 3 << QStringList{gone};
    // A cached list does not prove that a missing course is gone, so that notice is absent here.
    QTest::newRow("cached, course not listed")
        << "cached" << historyID << none
        << QStringList{"key:未分类", "Chemistry", "Physics", "key:" + reselect} << 3
        << QStringList{cached, refreshFailed};
}

void CourseMenuTest::entriesAndNotices()
{
    QFETCH(QString, directory);
    QFETCH(QString, selection);
    QFETCH(QString, snapshot);
    QFETCH(QStringList, titles);
    QFETCH(int, current);
    QFETCH(QStringList, notices);

    CourseScene scene;
    const AccountCourseDirectory listed = courseDirectory(
        2, {course(chemistryID, QStringLiteral("Chemistry")), course(physicsID, "Physics")});
    if (directory == "fresh")
        QVERIFY(scene.loadFresh(listed));
    else if (directory == "cached")
        QVERIFY(scene.loadCachedAfterFailure(listed));
    else
        QVERIFY(scene.loadNothing());

    CourseMenu menu;
    menu.setDirectory(&scene.courses);
    // Set by property name, so these lines also depend on the menu keeping properties called
    // "selection" and "snapshot".
    menu.setProperty("selection", selection);
    menu.setProperty("snapshot", snapshot);
    // The local variable from QFETCH hides the helper function, so the helper needs the leading
    // colons.
    QCOMPARE(::titles(menu), titles);
    QCOMPARE(menu.currentIndex(), current);
    QCOMPARE(menu.notices(), notices);
    // Ties the index to the course: the extra entry for an unlisted course still has to give back
    // that course's own id.
    QCOMPARE(menu.idAt(current), selection);
}

void CourseMenuTest::choosingUncategorisedDropsTheExtraEntry()
{
    CourseScene scene;
    QVERIFY(scene.loadFresh(courseDirectory(2, {course(physicsID, "Physics")})));
    CourseMenu menu;
    menu.setDirectory(&scene.courses);
    menu.setSelection(historyID);
    // The chosen course is not listed, so it adds a third entry after the one for no course and
    // Physics.
    QCOMPARE(menu.entries().size(), 3);
    QCOMPARE(menu.idAt(0), QString());

    // The owner stores the choice and hands it back.
    menu.setSelection(std::nullopt);
    QCOMPARE(::titles(menu), (QStringList{"key:未分类", "Physics"}));
    QCOMPARE(menu.currentIndex(), 0);
    QCOMPARE(menu.notices(), QStringList{});
}

void CourseMenuTest::refreshButtonFollowsTheDirectory()
{
    CourseScene scene;
    // The reply is held so that the fetch stays under way while the button is checked. It has to
    // be scripted before accountChanged() sends the request.
    scene.service.script("GET", FakeTarvexService::coursesPath(), CourseScene::Reply::hold());
    CourseMenu menu;
    menu.setDirectory(&scene.courses);
    QSignalSpy changes(&menu, &CourseMenu::changed);
    scene.courses.accountChanged();
    QVERIFY(!menu.refreshEnabled());
    QVERIFY(changes.count() > 0);
    // A second picker's refresh while one runs starts no second fetch.
    menu.refresh();
    // The request reaches the service some time later, so there is nothing to answer until it has
    // been counted as held.
    QVERIFY(QTest::qWaitFor([&] { return scene.service.held().size() == 1; }, 20000));
    scene.service.held().first().answer(
        CourseScene::Reply::json(200, CourseScene::envelope(courseDirectory(1, {}))));
    QVERIFY(scene.settled());
    QVERIFY(menu.refreshEnabled());
    // Counted after everything has settled, so that a second fetch started by the extra refresh()
    // would have shown up by now.
    QCOMPARE(scene.service.requests("GET", FakeTarvexService::coursesPath()).size(), 1);
}

void CourseMenuTest::managementPageInTheInterfaceLanguage()
{
    CourseScene scene;
    CourseMenu menu;
    // Without a directory there is no page to point to, and the result is an empty address.
    QCOMPARE(menu.managementPage(true), QUrl());
    menu.setDirectory(&scene.courses);
    QCOMPARE(menu.managementPage(false).path(), QStringLiteral("/en/courses"));
    // Asking for the page has a side effect: it also sets the directory's account language, to
    // "en" for false and "zh" for true.
    QCOMPARE(scene.courses.accountLanguage(), QStringLiteral("en"));
    QCOMPARE(menu.managementPage(true).path(), QStringLiteral("/zh/courses"));
    QCOMPARE(scene.courses.accountLanguage(), QStringLiteral("zh"));
}

// QTEST_MAIN supplies main(). The .moc include below is needed because the Q_OBJECT class is
// defined in this .cpp and not in a header.
QTEST_MAIN(CourseMenuTest)
#include "tst_course_menu.moc"
