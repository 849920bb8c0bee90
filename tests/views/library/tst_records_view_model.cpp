/*
 * Drives the records screen's view model end to end: list grouping, search, the detail pane,
 * confirmations, export and cloud actions. A test usually puts records into the store or the fake
 * cloud service of a RecordsScene, loads, selects a record and calls the model as the screen
 * would, then compares what the model, the store and the recorded requests show. Work started by
 * the model is asynchronous, so drainMainExecutor() has to run before a result is read; checks
 * placed ahead of it look at the busy state on purpose. Date formatting, grouping, display titles
 * and the rename rule are tested as static functions from data tables.
 */
#include "RecordsScene.h"

#include "lesson/CaptionParagraphMetadata.h"
#include "views/library/RecordDates.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

using namespace tarvex;

// QTest::addColumn and QFETCH carry values through QVariant, so the enums used as column types
// must be known to Qt's metatype system.
Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(CaptionDisplay)

namespace {

// The computer's own locale is C, as in a bare session: what the screen writes in the interface
// language must not fall back on it. Set before the application reads it.
[[maybe_unused]] const bool systemLocaleIsC = qputenv("LC_ALL", "C");

// The parse result is dereferenced unchecked, so every text passed in must be a valid ISO 8601
// moment; the tests write theirs with milliseconds and a Z.
Date at(const QString &iso)
{
    return *Iso8601::parseWithFractionalSeconds(iso);
}

// Reads one role from every row of the grouped list, top to bottom. The rows are flat: each record
// is one row and carries its own day text, so a day with two records appears twice under DayRole.
// Values go through QVariant::toString(), which is why a boolean role such as CloudRole is
// compared with "true" or "false".
QStringList column(const RecordsViewModel &model, RecordGroupsModel::Role role)
{
    QStringList values;
    // groups() is reached through a non-const model, hence the cast; the helper itself only reads
    // rows.
    const RecordGroupsModel &rows = *const_cast<RecordsViewModel &>(model).groups();
    for (int row = 0; row < rows.rowCount(); ++row)
        values.append(rows.data(rows.index(row), role).toString());
    return values;
}

// The segment ids of the captions now shown in the detail, in row order. A caption hidden by the
// caption display has no row, so its id is absent here.
QStringList captionIds(RecordsViewModel &model)
{
    QStringList ids;
    RecordCaptionRows &rows = *model.captionRows();
    for (int row = 0; row < rows.rowCount(); ++row)
        ids.append(rows.data(rows.index(row), RecordCaptionRows::SegmentIdRole).toString());
    return ids;
}

} // namespace

// The records screen's model over a real records controller: day groups and row texts, the
// detail's action states, the confirmations and the rules that keep them on their own record.
class RecordsViewModelTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() once before the other slots and treats each slot ending in _data
    // as the table for the slot of the same name, so the two names of a pair must stay in step.
    void initTestCase();
    void dates_data();
    void dates();
    void systemDateTime_data();
    void systemDateTime();
    void grouping_data();
    void grouping();
    void listRows();
    void searchAndEmptyStates();
    void renameRule_data();
    void renameRule();
    void alertActsOnItsOwnRecord();
    void alertClosesWhenItsRecordIsNoLongerShown_data();
    void alertClosesWhenItsRecordIsNoLongerShown();
    void clearingSelectionClosesExportSheet();
    void detailOfLocalRecord();
    void runningLessonCannotBeDeleted();
    void cloudOnlyRecord();
    void cloudRecordNamesItsLanguages_data();
    void cloudRecordNamesItsLanguages();
    void sizesFollowTheInterfaceLanguage_data();
    void sizesFollowTheInterfaceLanguage();
    void recordBoundToAnUnlistedCopy();
    void uploadAsNewAfterConflict();
    void answersWaitUntilTheyWouldBeCarriedOut_data();
    void answersWaitUntilTheyWouldBeCarriedOut();
    void captionDisplay_data();
    void captionDisplay();
};

// The model takes no time zone from the tests, so the process zone decides its days and hours.
// With UTC, a record started at 2024-05-01T20:00Z reads "8:00 PM" under May 1 on every computer;
// in another zone the texts expected by listRows() and detailOfLocalRecord() would shift.
void RecordsViewModelTest::initTestCase()
{
    qputenv("TZ", "UTC");
}

// Each row gives a zone, a UTC moment and a language, then the three texts expected: the day
// heading, the time alone and both together. English joins day and time with "at", Chinese with a
// space.
void RecordsViewModelTest::dates_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("dateTime");
    const auto en = InterfaceLanguage::english;
    const auto zh = InterfaceLanguage::simplifiedChinese;
    QTest::newRow("evening, en") << "UTC"
                                 << "2024-05-01T20:05:00.000Z" << en << "May 1, 2024"
                                 << "8:05 PM"
                                 << "May 1, 2024 at 8:05 PM";
    QTest::newRow("evening, zh") << "UTC"
                                 << "2024-05-01T20:05:00.000Z" << zh << "2024年5月1日"
                                 << "下午8:05"
                                 << "2024年5月1日 下午8:05";
    // Shanghai is eight hours ahead of UTC, so 20:05 on May 1 becomes 04:05 on May 2: the heading
    // has to move to the next day along with the time.
    QTest::newRow("next local day, en") << "Asia/Shanghai"
                                        << "2024-05-01T20:05:00.000Z" << en << "May 2, 2024"
                                        << "4:05 AM"
                                        << "May 2, 2024 at 4:05 AM";
    // 16:00 UTC plus eight hours is exactly 00:00 on May 2. The twelve-hour clock writes that hour
    // as 12, not 0, and it belongs to the new day.
    QTest::newRow("local midnight, zh") << "Asia/Shanghai"
                                        << "2024-05-01T16:00:00.000Z" << zh << "2024年5月2日"
                                        << "上午12:00"
                                        << "2024年5月2日 上午12:00";
    // The other end of the twelve-hour clock: 12:30 stays 12 and is PM, where a plain hour minus
    // twelve would give 0:30.
    QTest::newRow("noon, en") << "UTC"
                              << "2024-12-31T12:30:00.000Z" << en << "Dec 31, 2024"
                              << "12:30 PM"
                              << "Dec 31, 2024 at 12:30 PM";
}

// The heading is made in two steps, first the local day of the moment in the zone, then its text,
// while time() and dateTime() take the moment and the zone directly. All three must agree on the
// same zone.
void RecordsViewModelTest::dates()
{
    QFETCH(QString, zone);
    QFETCH(QString, moment);
    QFETCH(InterfaceLanguage, language);
    const QTimeZone timeZone(zone.toUtf8());
    const Date date = at(moment);
    QTEST(RecordDates::dayHeading(RecordDates::day(date, timeZone), language), "heading");
    QTEST(RecordDates::time(date, language, timeZone), "time");
    QTEST(RecordDates::dateTime(date, language, timeZone), "dateTime");
}

void RecordsViewModelTest::systemDateTime_data()
{
    // In the en_US row the character before PM is U+202F, a narrow no-break space. It looks like
    // an ordinary space but compares as a different character, so retyping the expected text by
    // hand breaks the row.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    // The computer's own conventions, whatever the interface language.
    QTest::newRow("en_US") << "en_US" << QStringLiteral("May 1, 2024, 8:05\u202fPM");
    QTest::newRow("de_DE") << "de_DE"
                           << "01.05.2024, 20:05";
    QTest::newRow("zh_CN") << "zh_CN"
                           << "2024年5月1日 20:05";
}

// Checks the locale's date text alone, then inside the title made up for a record without one. The
// zone is passed explicitly in the first call; displayTitle() gets none and relies on the process
// zone being UTC.
void RecordsViewModelTest::systemDateTime()
{
    QFETCH(QString, locale);
    const Date date = at(QStringLiteral("2024-05-01T20:05:00.000Z"));
    QTEST(RecordDates::systemDateTime(date, locale, QTimeZone::utc()), "expected");

    LessonRecord untitled = RecordsScene::record(QString(), "2024-05-01T20:05:00.000Z");
    QFETCH(QString, expected);
    // Two settings meet in one title: the word in front follows the interface language, the date
    // behind it follows the locale. With de_DE and a Chinese interface the result is "课堂 ·
    // 01.05.2024, 20:05".
    QCOMPARE(RecordsViewModel::displayTitle(untitled, InterfaceLanguage::english, locale),
             "Lesson · " + expected);
    QCOMPARE(RecordsViewModel::displayTitle(untitled, InterfaceLanguage::simplifiedChinese, locale),
             "课堂 · " + expected);
    // A title of spaces is a title.
    untitled.title = QStringLiteral("   ");
    QCOMPARE(RecordsViewModel::displayTitle(untitled, InterfaceLanguage::english, locale),
             QStringLiteral("   "));
}

// An expected group is written as its day, a colon and the positions of its records in the input
// list. "2024-05-02:1,3" means that the second and fourth records belong to May 2.
void RecordsViewModelTest::grouping_data()
{
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("one day, list order kept")
        << QStringList{"2024-05-01T20:00:00.000Z", "2024-05-01T08:00:00.000Z",
                       "2024-05-01T00:00:00.000Z"}
        << "UTC" << QStringList{"2024-05-01:0,1,2"};
    // The days are sorted newest first, but the records inside a day are not sorted by time:
    // 23:59:59 on April 30 stays behind 10:00 because it came later in the input.
    QTest::newRow("newest day first, stable inside")
        << QStringList{"2024-04-30T10:00:00.000Z", "2024-05-02T09:00:00.000Z",
                       "2024-04-30T23:59:59.000Z", "2024-05-02T00:00:00.000Z"}
        << "UTC" << QStringList{"2024-05-02:1,3", "2024-04-30:0,2"};
    // One second apart in UTC and on the same UTC day, yet 15:59:59 is 23:59:59 on May 1 in
    // Shanghai and 16:00:00 is midnight on May 2, so they fall into two groups.
    QTest::newRow("local days, not UTC days")
        << QStringList{"2024-05-01T15:59:59.000Z", "2024-05-01T16:00:00.000Z"} << "Asia/Shanghai"
        << QStringList{"2024-05-02:1", "2024-05-01:0"};
    QTest::newRow("nothing") << QStringList{} << "UTC" << QStringList{};
}

// Turns the groups into the compact text of the table. Group members are indexes into the list
// passed to group(), not records, so they are only meaningful while that list keeps its order.
void RecordsViewModelTest::grouping()
{
    QFETCH(QStringList, starts);
    QFETCH(QString, zone);
    QList<LessonRecordSummary> records;
    for (const QString &start : starts)
        records.append(LessonRecordSummary::of(RecordsScene::record("r", start)));
    QStringList groups;
    for (const RecordGroupsModel::Group &group :
         RecordGroupsModel::group(records, QTimeZone(zone.toUtf8()))) {
        QStringList members;
        for (qsizetype member : group.members)
            members.append(QString::number(member));
        groups.append(group.day.toString(Qt::ISODate) + u':' + members.join(u','));
    }
    QTEST(groups, "groups");
}

// The list through the screen's model: sections newest day first, rows in the controller's
// order, each with its texts in the interface language.
void RecordsViewModelTest::listRows()
{
    RecordsScene scene;
    LessonRecord morning = RecordsScene::record("Morning", "2024-05-01T08:00:00.000Z", 45);
    // The last argument is a length in minutes: 61.5 is shown as 61:30 and 90 as 90:00, so minutes
    // run past 59 without turning into hours.
    LessonRecord evening = RecordsScene::record("Evening", "2024-05-01T20:00:00.000Z", 61.5);
    LessonRecord midnight = RecordsScene::record(QString(), "2024-05-02T00:00:00.000Z", 5);
    midnight.status = LessonRecordStatus::interrupted;
    LessonRecord spaces = RecordsScene::record("   ", "2024-04-30T10:00:00.000Z", 90);
    spaces.courseNameSnapshot = QStringLiteral("Physics 101");
    for (const LessonRecord &value : {morning, evening, midnight, spaces})
        scene.insert(value);
    scene.load();
    RecordsViewModel &model = *scene.model;

    QCOMPARE(column(model, RecordGroupsModel::DayRole),
             (QStringList{"May 2, 2024", "May 1, 2024", "May 1, 2024", "Apr 30, 2024"}));
    const QStringList titles = column(model, RecordGroupsModel::TitleRole);
    // Only the start of this title is compared, since the rest is a date in the system locale's
    // form. The other three are compared whole, and the title of three spaces must come through
    // unchanged.
    QVERIFY2(titles[0].startsWith("Lesson · "), qPrintable(titles[0]));
    QCOMPARE(titles.mid(1), (QStringList{"Evening", "Morning", "   "}));
    QCOMPARE(column(model, RecordGroupsModel::MetaRole),
             (QStringList{"12:00 AM · 05:00 · Uncategorized", "8:00 PM · 61:30 · Uncategorized",
                          "8:00 AM · 45:00 · Uncategorized", "10:00 AM · 90:00 · Physics 101"}));
    QCOMPARE(column(model, RecordGroupsModel::StatusRole),
             (QStringList{"interrupted", "completed", "completed", "completed"}));
    QCOMPARE(column(model, RecordGroupsModel::StorageLabelRole),
             (QStringList{"本机", "本机", "本机", "本机"}));
    // Row 0 is the midnight record, compared with the morning record's configuration. That works
    // because both come from the same helper with nothing changed in their languages.
    QCOMPARE(column(model, RecordGroupsModel::LanguagesRole)[0],
             morning.configuration.languageDescription(InterfaceLanguage::english));

    // No reload follows the language change: the same rows must give their new texts as soon as
    // they are read again. Row 0 is still midnight and row 1 still evening, as the order does not
    // depend on the language.
    scene.preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
    QCOMPARE(column(model, RecordGroupsModel::DayRole)[0], QStringLiteral("2024年5月2日"));
    QCOMPARE(column(model, RecordGroupsModel::MetaRole)[1],
             QStringLiteral("下午8:00 · 61:30 · 未分类"));
    QVERIFY(column(model, RecordGroupsModel::TitleRole)[0].startsWith("课堂 · "));
    QCOMPARE(model.storageDescription().isEmpty(), false);
}

// Covers the three states of an empty list, which look alike but differ for the user: nothing
// stored, still loading and nothing found. The first and last show the empty state; a running load
// must not, or it would flash up before the records arrive.
void RecordsViewModelTest::searchAndEmptyStates()
{
    RecordsScene scene;
    RecordsViewModel &model = *scene.model;
    QVERIFY(model.showsEmptyState());
    // No records while a load runs: a list, not the empty state.
    model.appear();
    QVERIFY(scene.controller->loading());
    QVERIFY(!model.showsEmptyState());
    QVERIFY(model.busy());
    drainMainExecutor();
    QVERIFY(model.showsEmptyState());
    QVERIFY(!model.busy());

    // The title "Forces" does not contain "newton", so the search below can only find this record
    // through something other than its title. "Cells" is the record that must drop out.
    scene.insert(
        RecordsScene::record("Forces", "2024-05-01T08:00:00.000Z", 45, RecordsScene::bilingual()));
    scene.insert(RecordsScene::record("Cells", "2024-05-02T08:00:00.000Z"));
    scene.load();
    QCOMPARE(model.groups()->count(), 2);

    // Every change of the search text reloads at once.
    model.setQuery(QStringLiteral("newton"));
    QVERIFY(scene.controller->loading());
    drainMainExecutor();
    QCOMPARE(column(model, RecordGroupsModel::TitleRole), QStringList{"Forces"});
    model.setQuery(QStringLiteral("nothing like it"));
    drainMainExecutor();
    QVERIFY(model.showsEmptyState());
    model.clearQuery();
    QVERIFY(scene.controller->loading());
    drainMainExecutor();
    QCOMPARE(model.groups()->count(), 2);

    // So does a change the controller makes itself: opening a record clears the search.
    model.setQuery(QStringLiteral("cells"));
    drainMainExecutor();
    scene.controller->open(scene.store->storedRecords().last().id);
    drainMainExecutor();
    QCOMPARE(model.query(), QString());
    QCOMPARE(model.groups()->count(), 2);
    QCOMPARE(model.detailTitle(), QStringLiteral("Forces"));
}

// A title needs at least one character that is not white space and may have at most 200
// characters.
void RecordsViewModelTest::renameRule_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("one character") << "x" << true;
    QTest::newRow("spaces only") << "   " << false;
    QTest::newRow("new lines and tabs") << "\n\t" << false;
    QTest::newRow("200 characters") << QString(200, u'a') << true;
    QTest::newRow("201 characters") << QString(201, u'a') << false;
    // The length is taken from the text as typed. 200 letters and a space make 201 and are
    // refused, even though the space at the end is dropped when a title is saved, as
    // alertActsOnItsOwnRecord() shows.
    QTest::newRow("200 and a space as typed") << QString(200, u'a') + u' ' << false;
    // Limited by what the user sees as characters, not by code units.
    QTest::newRow("200 emoji with skin tones") << QStringLiteral("👍🏽").repeated(200) << true;
    // One thumb with a skin tone is two code points and four UTF-16 units, so QString::size() is
    // 800 for the allowed row and 804 for this one. A check on size() would refuse both.
    QTest::newRow("201 emoji with skin tones") << QStringLiteral("👍🏽").repeated(201) << false;
    // A letter followed by a combining accent is two code units but one visible character: 400
    // units count as 200.
    QTest::newRow("200 decomposed accents") << QStringLiteral("e\u0301").repeated(200) << true;
    QTest::newRow("200 Han characters") << QStringLiteral("课").repeated(200) << true;
}

void RecordsViewModelTest::renameRule()
{
    QFETCH(QString, title);
    QTEST(RecordsViewModel::renameAllowed(title), "allowed");
}

// The confirmation renames or deletes the record it was opened for, with the title as typed.
void RecordsViewModelTest::alertActsOnItsOwnRecord()
{
    RecordsScene scene;
    LessonRecord first =
        RecordsScene::record("First", "2024-05-01T08:00:00.000Z", 45, RecordsScene::bilingual());
    LessonRecord second = RecordsScene::record("Second", "2024-05-02T08:00:00.000Z");
    scene.insert(first);
    scene.insert(second);
    scene.load();
    RecordsViewModel &model = *scene.model;
    scene.select(first.id);

    model.requestRename();
    QCOMPARE(model.alert(), RecordsViewModel::Alert::rename);
    QCOMPARE(model.newTitle(), QStringLiteral("First"));
    // A title of spaces turns the save button off, and confirming anyway must leave the question
    // open rather than save or close it, so that the user can go on typing.
    model.setNewTitle(QStringLiteral("   "));
    QVERIFY(!model.renameSaveEnabled());
    model.confirmAlert();
    QCOMPARE(model.alert(), RecordsViewModel::Alert::rename);
    // The question closes at once, but the store changes only after the drain. The space at the
    // end is trimmed on saving; last() is the older of the two records, the one being renamed.
    model.setNewTitle(QStringLiteral("Forces and motion "));
    model.confirmAlert();
    QCOMPARE(model.alert(), RecordsViewModel::Alert::none);
    drainMainExecutor();
    QCOMPARE(scene.store->storedRecords().last().title, QStringLiteral("Forces and motion"));

    model.requestDelete();
    QCOMPARE(model.alert(), RecordsViewModel::Alert::remove);
    QCOMPARE(model.alertRecordTitle(), QStringLiteral("Forces and motion"));
    // Dismissing must leave both records in the store. The question is then asked again, because a
    // dismissed one cannot be confirmed.
    model.dismissAlert();
    QCOMPARE(model.alert(), RecordsViewModel::Alert::none);
    QCOMPARE(scene.store->storedRecords().size(), 2);
    model.requestDelete();
    model.confirmAlert();
    drainMainExecutor();
    QCOMPARE(scene.store->storedRecords().size(), 1);
    QCOMPARE(scene.store->storedRecords().first().id, second.id);
    // The deleted record was the selected one, so its detail has to go with it.
    QVERIFY(!model.hasDetail());
}

// Three questions times two ways for the record to leave the screen: another record is opened, or
// the selection is cleared. Each of the six has to close the question.
void RecordsViewModelTest::alertClosesWhenItsRecordIsNoLongerShown_data()
{
    QTest::addColumn<RecordsViewModel::Alert>("alert");
    QTest::addColumn<bool>("clearSelection");
    QTest::newRow("rename, another record opened") << RecordsViewModel::Alert::rename << false;
    QTest::newRow("delete, another record opened") << RecordsViewModel::Alert::remove << false;
    QTest::newRow("cloud delete, another record opened")
        << RecordsViewModel::Alert::cloudRemove << false;
    QTest::newRow("rename, selection cleared") << RecordsViewModel::Alert::rename << true;
    QTest::newRow("delete, selection cleared") << RecordsViewModel::Alert::remove << true;
    QTest::newRow("cloud delete, selection cleared")
        << RecordsViewModel::Alert::cloudRemove << true;
}

// A lesson that ends opens its own record while a confirmation for another is up: the
// confirmation goes away, and an answer that still arrives acts on nothing.
void RecordsViewModelTest::alertClosesWhenItsRecordIsNoLongerShown()
{
    QFETCH(RecordsViewModel::Alert, alert);
    QFETCH(bool, clearSelection);
    RecordsScene scene;
    LessonRecord old =
        RecordsScene::record("Old", "2024-05-01T08:00:00.000Z", 45, RecordsScene::bilingual());
    LessonRecord ended = RecordsScene::record("Just ended", "2024-05-02T08:00:00.000Z", 45,
                                              RecordsScene::bilingual());
    scene.insert(old);
    scene.insert(ended);
    scene.load();
    RecordsViewModel &model = *scene.model;
    scene.select(old.id);
    // Deleting in the cloud is offered only for a record that has a copy there, so this case
    // uploads first. The other two questions need no copy.
    if (alert == RecordsViewModel::Alert::cloudRemove) {
        model.upload(false);
        drainMainExecutor();
        QVERIFY(model.offersCloudDelete());
    }

    switch (alert) {
    case RecordsViewModel::Alert::rename:
        model.requestRename();
        model.setNewTitle(QStringLiteral("Renamed"));
        break;
    case RecordsViewModel::Alert::remove:
        model.requestDelete();
        break;
    case RecordsViewModel::Alert::cloudRemove:
        model.requestCloudDelete();
        break;
    // No table row uses this value; the case only completes the switch over the enum.
    case RecordsViewModel::Alert::none:
        break;
    }
    QCOMPARE(model.alert(), alert);

    // select() with an empty id is the user's way of clearing the selection. The controller's
    // open() stands for a change that does not come from the list, like a lesson ending.
    if (clearSelection) {
        model.select(QString());
    } else {
        scene.controller->open(ended.id);
    }
    drainMainExecutor();
    QCOMPARE(model.alert(), RecordsViewModel::Alert::none);
    // The late answer. If the model looked up the selected record at this point instead of the one
    // asked about, it would rename or delete "Just ended".
    model.confirmAlert();
    drainMainExecutor();

    // Newest first again: index 0 is the record opened last, index 1 the one the question was
    // about. Both titles are checked, because a misdirected rename would leave the count at 2.
    const QList<LessonRecord> stored = scene.store->storedRecords();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored[0].title, QStringLiteral("Just ended"));
    QCOMPARE(stored[1].title, QStringLiteral("Old"));
    QVERIFY(scene.service.requests("DELETE", QString()).isEmpty());
    // Goes through every recorded request whatever its path. Uploads made by the cloud case are
    // allowed; a DELETE or PATCH would mean that the late answer reached the service.
    for (const auto &request : scene.service.requests())
        QVERIFY(request.method != "DELETE" && request.method != "PATCH");
}

// The export sheet holds on to its own record. Opening another record leaves it alone, and only an
// empty selection closes it, unlike a confirmation, which closes in both cases.
void RecordsViewModelTest::clearingSelectionClosesExportSheet()
{
    RecordsScene scene;
    LessonRecord first =
        RecordsScene::record("First", "2024-05-01T08:00:00.000Z", 45, RecordsScene::bilingual());
    LessonRecord second =
        RecordsScene::record("Second", "2024-05-02T08:00:00.000Z", 45, RecordsScene::bilingual());
    scene.insert(first);
    scene.insert(second);
    scene.load();
    RecordsViewModel &model = *scene.model;
    scene.select(first.id);
    // A looked-up word is opened first to show that asking for an export closes it, so that the
    // two are not open together.
    model.lookup()->keyboardOpen();
    QVERIFY(model.lookup()->selection());
    model.requestExport();
    QVERIFY(model.exportSheet());
    QVERIFY(!model.lookup()->selection());
    QCOMPARE(model.exportSheet()->record().id, first.id);

    // Another record leaves the sheet on the record it was opened for.
    scene.select(second.id);
    QVERIFY(model.exportSheet());
    QCOMPARE(model.exportSheet()->record().id, first.id);
    model.select(QString());
    drainMainExecutor();
    QVERIFY(!model.exportSheet());
}

// Follows one record from local to uploaded and checks which actions the detail offers at each
// stage. Before anything is selected there must be no detail at all.
void RecordsViewModelTest::detailOfLocalRecord()
{
    RecordsScene scene;
    LessonRecord value =
        RecordsScene::record("Forces", "2024-05-01T08:00:00.000Z", 45, RecordsScene::bilingual());
    scene.insert(value);
    scene.load();
    RecordsViewModel &model = *scene.model;
    QVERIFY(!model.hasDetail());
    scene.select(value.id);

    QVERIFY(model.hasDetail());
    QCOMPARE(model.detailTitle(), QStringLiteral("Forces"));
    QCOMPARE(model.detailMeta(),
             "May 1, 2024 at 8:00 AM · " +
                 value.configuration.languageDescription(InterfaceLanguage::english));
    QCOMPARE(model.storageLabel(), QStringLiteral("本机"));
    QVERIFY(!model.storageCloud());
    QVERIFY(model.renameEnabled());
    QVERIFY(model.copyEnabled());
    QVERIFY(model.exportEnabled());
    QVERIFY(model.deleteEnabled());
    QCOMPARE(model.deleteTooltip(), QStringLiteral("删除记录"));
    QVERIFY(model.canUpload());
    QVERIFY(model.uploadButtonEnabled());
    QVERIFY(!model.uploadSizeDescription().isEmpty());
    QVERIFY(model.offersUpload());
    QVERIFY(!model.offersCloudDelete());
    QVERIFY(!model.offersUploadAsNew());
    QVERIFY(!model.interrupted());
    QCOMPARE(model.courseName(), QStringLiteral("未分类"));
    // The ids of the three captions that RecordsScene::bilingual() supplies; changing that helper
    // changes this list.
    QCOMPARE(captionIds(model), (QStringList{"a", "b", "c"}));

    model.copyAll();
    QCOMPARE(QGuiApplication::clipboard()->text(), value.plainText());

    // Uploaded, the record offers deletion in the cloud and no second upload.
    model.upload(false);
    // Until the drain the upload is still under way, so the label and the offers for the uploaded
    // state may only be read after it.
    drainMainExecutor();
    QCOMPARE(model.storageLabel(), QStringLiteral("已上传 · 可离线阅读"));
    QVERIFY(model.storageCloud());
    QVERIFY(!model.offersUpload());
    QVERIFY(model.offersCloudDelete());
}

// The stored status "interrupted" alone does not block deletion. What blocks it is the lesson's
// session id matching the record's id: setting that id turns the button off, with no reload in
// between.
void RecordsViewModelTest::runningLessonCannotBeDeleted()
{
    RecordsScene scene;
    LessonRecord running =
        RecordsScene::record("Live", "2024-05-01T08:00:00.000Z", 45, RecordsScene::bilingual());
    running.status = LessonRecordStatus::interrupted;
    scene.insert(running);
    scene.load();
    scene.select(running.id);
    RecordsViewModel &model = *scene.model;
    QVERIFY(model.interrupted());
    QVERIFY(model.deleteEnabled());

    scene.lesson.setSessionID(running.id);
    QVERIFY(!model.deleteEnabled());
    QCOMPARE(model.deleteTooltip(), QStringLiteral("课堂结束后可删除记录"));
    // The model refuses on its own as well as through the button state: a request that arrives
    // despite the disabled button must not open the question.
    model.requestDelete();
    QCOMPARE(model.alert(), RecordsViewModel::Alert::none);
}

// A record that exists only in the cloud and whose text could not be fetched yet.
void RecordsViewModelTest::cloudOnlyRecord()
{
    RecordsScene scene;
    // This record is never inserted into the store. It is frozen into cloud content and put into
    // the fake service only, so the list can learn of it only from there.
    LessonRecord elsewhere = RecordsScene::record("From the laptop", "2024-05-01T08:00:00.000Z", 45,
                                                  RecordsScene::bilingual());
    CloudContent content = CloudContent::freeze(elsewhere);
    const CloudRecordMetadata metadata = FakeRecordService::uploaded(elsewhere.title, content);
    scene.service.put(metadata, content);
    bool fetchFails = true;
    const QString path = u'/' + metadata.cloudId;
    // Fails just one request, the GET of this record's own path, so that listing still works and
    // the row appears without its text. Returning nullopt lets the fake service answer as usual.
    // fetchFails is captured by reference, so clearing it later lets the next fetch through
    // without replacing the handler.
    scene.service.intercept = [&fetchFails, path](const FakeRecordService::Request &request)
        -> std::optional<FakeRecordService::Response> {
        if (fetchFails && request.method == "GET" && request.path == path)
            return FakeRecordService::failure(503, QStringLiteral("UNAVAILABLE"));
        return std::nullopt;
    };
    scene.load();
    RecordsViewModel &model = *scene.model;
    QCOMPARE(column(model, RecordGroupsModel::StorageLabelRole), QStringList{"云端 · 尚未下载"});
    QCOMPARE(column(model, RecordGroupsModel::CloudRole), QStringList{"true"});
    // The id is read back from the controller's list, as this is where the cloud record turned up.
    // Selecting it starts the fetch that fails, which leaves a detail with a title but no
    // segments.
    scene.select(scene.controller->records().first().record.id);

    QVERIFY(model.hasDetail());
    QVERIFY(!model.hasSegments());
    QVERIFY(!model.copyEnabled());
    QVERIFY(!model.exportEnabled());
    QCOMPARE(model.bodyNotice(), QStringLiteral("正文在云端，打开后可保存本机并离线阅读。"));
    QVERIFY(model.offersBodyDownload());
    QVERIFY(model.cloudRetryEnabled());

    fetchFails = false;
    // Between download() and the drain the fetch is running: retry and the cloud menu have to be
    // off, or a second operation could be started on top of it.
    model.download();
    QVERIFY(!model.cloudRetryEnabled());
    QVERIFY(!model.cloudMenuEnabled());
    drainMainExecutor();
    QVERIFY(model.hasSegments());
    QCOMPARE(model.bodyNotice(), QString());
    QVERIFY(!captionIds(model).isEmpty());
}

// A record read from the cloud keeps the cloud's language codes, and the list, the detail and
// the exported file name each language the codes stand for in the interface language; a code
// the app does not know is shown as it is.
void RecordsViewModelTest::cloudRecordNamesItsLanguages_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shown");
    const auto en = InterfaceLanguage::english;
    const auto zh = InterfaceLanguage::simplifiedChinese;
    QTest::newRow("en") << en << "en"
                        << "zh-Hans"
                        << "English → Simplified Chinese";
    QTest::newRow("zh") << zh << "en"
                        << "zh-Hans"
                        << "英语 → 简体中文";
    QTest::newRow("other known codes, en") << en << "ja"
                                           << "zh-CN"
                                           << "Japanese → Simplified Chinese";
    QTest::newRow("unknown code, zh") << zh << "xx"
                                      << "fr"
                                      << "xx → 法语";
}

void RecordsViewModelTest::cloudRecordNamesItsLanguages()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, shown);
    RecordsScene scene;
    scene.preferences.setInterfaceLanguage(language);
    LessonRecord elsewhere = RecordsScene::record("From the laptop", "2024-05-01T08:00:00.000Z", 45,
                                                  RecordsScene::bilingual());
    CloudContent content = CloudContent::freeze(elsewhere);
    // The codes are replaced before uploaded() builds the metadata from the content, so the
    // metadata and the text sent with it agree.
    content.sourceLanguage = source;
    content.targetLanguage = target;
    scene.service.put(FakeRecordService::uploaded(elsewhere.title, content), content);
    scene.load();
    RecordsViewModel &model = *scene.model;
    // Read before the text is downloaded, when only the cloud's listing is known; the same names
    // must still be there after the download.
    QCOMPARE(column(model, RecordGroupsModel::LanguagesRole), QStringList{shown});

    scene.select(scene.controller->records().first().record.id);
    model.download();
    drainMainExecutor();
    QVERIFY(model.hasSegments());
    // What the cloud formats read stays the codes.
    QCOMPARE(scene.controller->selected()->cloudLanguageDescription, source + " → " + target);
    QCOMPARE(column(model, RecordGroupsModel::LanguagesRole), QStringList{shown});
    QVERIFY2(model.detailMeta().endsWith(" · " + shown), qPrintable(model.detailMeta()));

    model.requestExport();
    RecordExportSheetModel *sheet = model.exportSheet();
    QVERIFY(sheet);
    // Preparing the export is asynchronous too, so preparedExport() is read only after the drain.
    // The file must contain the readable names and must not contain the pair of raw codes, for
    // instance "en → zh-Hans".
    sheet->prepare();
    drainMainExecutor();
    QVERIFY(sheet->preparedExport());
    const QString exported = QString::fromUtf8(sheet->preparedExport()->data);
    QVERIFY2(exported.contains(shown), qPrintable(exported.left(200)));
    QVERIFY(!exported.contains(source + " → " + target));
}

// File sizes are written as the interface language writes them, not as the computer's locale
// does: the cloud storage of the list's footer and the upload size of the detail.
void RecordsViewModelTest::sizesFollowTheInterfaceLanguage_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("upload");
    QTest::newRow("en") << InterfaceLanguage::english << "0 bytes / 104.9 MB"
                        << "^[1-9][0-9]{0,2} bytes$";
    QTest::newRow("zh") << InterfaceLanguage::simplifiedChinese << "0 字节 / 104.9 MB"
                        << "^[1-9][0-9]{0,2} 字节$";
}

void RecordsViewModelTest::sizesFollowTheInterfaceLanguage()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, upload);
    RecordsScene scene;
    scene.preferences.setInterfaceLanguage(language);
    // One short caption and a one-letter title keep the upload small enough to be written in plain
    // bytes. A longer record could reach the next unit and no longer match the pattern.
    const LessonRecord value = RecordsScene::record("F", "2024-05-01T08:00:00.000Z", 1,
                                                    {confirmedSegment("a", 0, "Hi.", "你好。")});
    scene.insert(value);
    scene.load();
    scene.select(value.id);
    RecordsViewModel &model = *scene.model;
    QTEST(model.storageDescription(), "storage");
    QVERIFY(model.canUpload());
    QVERIFY2(QRegularExpression(upload).match(model.uploadSizeDescription()).hasMatch(),
             qPrintable(model.uploadSizeDescription()));
}

// Bound to a cloud copy that the service no longer lists: a local record again.
void RecordsViewModelTest::recordBoundToAnUnlistedCopy()
{
    RecordsScene scene;
    LessonRecord value =
        RecordsScene::record("Forces", "2024-05-01T08:00:00.000Z", 45, RecordsScene::bilingual());
    scene.insert(value);
    CloudRecordState bound;
    // The record's id is the key in upper case and the cloud id is the value in lower case. The
    // cloud id is freshly made, so the fake service cannot know it.
    bound.bindings.insert(UuidText::upper(value.id), UuidText::lower(QUuid::createUuid()));
    // The binding is saved before the load so that the controller finds it there. The lambda
    // refers to bound and scene, which therefore have to live until the save has run.
    spawn(mainExecutor(), [&]() { return scene.store->saveCloudState(bound, RecordsScene::user); });
    scene.load();
    scene.select(value.id);
    RecordsViewModel &model = *scene.model;
    QVERIFY(scene.controller->cloudID(value));
    QCOMPARE(column(model, RecordGroupsModel::CloudRole), QStringList{"false"});
    QCOMPARE(model.storageLabel(), QStringLiteral("本机"));
    QVERIFY(!model.storageCloud());
    QVERIFY(!model.offersDownload());
    QVERIFY(model.offersUpload());
    QVERIFY(model.uploadButtonEnabled());

    // The upload must create one copy in the service, and the record then counts as a cloud record
    // again.
    model.upload(false);
    drainMainExecutor();
    QCOMPARE(scene.service.cloudIds().size(), 1);
    QCOMPARE(model.storageLabel(), QStringLiteral("已上传 · 可离线阅读"));
    QVERIFY(model.storageCloud());
    QVERIFY(!model.offersUpload());
}

// The failure is set through the probe instead of being provoked by a real conflict, so only the
// model's reaction is tested. The extra offer to upload as new appears beside the ordinary upload,
// not in its place, and the service's message is shown as it came.
void RecordsViewModelTest::uploadAsNewAfterConflict()
{
    RecordsScene scene;
    scene.showOne();
    RecordsViewModel &model = *scene.model;
    QVERIFY(!model.offersUploadAsNew());
    RecordsControllerProbe::setCloudFailure(
        *scene.controller, QStringLiteral("ORIGIN_CONFLICT"),
        QStringLiteral("云端已有不同的快照，请保留本机记录或作为新记录上传。"));
    QVERIFY(model.offersUploadAsNew());
    QVERIFY(model.offersUpload());
    QCOMPARE(model.cloudNotice(),
             QStringLiteral("云端已有不同的快照，请保留本机记录或作为新记录上传。"));
}

// Five questions times four obstacles make twenty rows. In fifteen the answer has to wait and the
// note says why; in five the note is empty, because the obstacle does not concern that question.
void RecordsViewModelTest::answersWaitUntilTheyWouldBeCarriedOut_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("obstacle");
    // Why the answer waits; empty where it is carried out at once.
    QTest::addColumn<QString>("note");
    const QString cloud = QStringLiteral("云端操作进行中，完成后即可继续。");
    const QString change = QStringLiteral("正在保存记录的更改，完成后即可继续。");
    const QString update = QStringLiteral("正在安装更新，安装完成后即可继续。");
    const QString unreachable = QStringLiteral("暂时无法连接云端，稍后才能继续。");
    struct Row
    {
        const char *question;
        // What each obstacle leaves the question to say: cloud, change, update, unreachable.
        QString notes[4];
    };
    const QList<Row> rows{
        // Work on this computer needs no way to the cloud.
        {"rename", {cloud, change, update, QString()}},
        {"delete", {cloud, change, update, QString()}},
        {"course", {cloud, change, update, QString()}},
        // Cloud work does not wait for a change saved here.
        {"cloud delete", {cloud, QString(), update, unreachable}},
        {"rename conflict", {cloud, QString(), update, unreachable}},
    };
    // The order must match the notes in Row, since one index reads both. Swapping two names here
    // would pair an obstacle with the note of another.
    const char *obstacles[4] = {"cloud", "change", "update", "unreachable"};
    for (const Row &row : rows) {
        for (int index = 0; index < 4; ++index) {
            QTest::addRow("%s, %s", row.question, obstacles[index])
                << QString::fromLatin1(row.question) << QString::fromLatin1(obstacles[index])
                << row.notes[index];
        }
    }
}

// A question is answered only where the answer is carried out at once. Otherwise its acting
// button is off and it says why; an answer given anyway is not taken, and the question stays
// until the obstacle is gone, when the same answer makes the change.
void RecordsViewModelTest::answersWaitUntilTheyWouldBeCarriedOut()
{
    QFETCH(QString, question);
    QFETCH(QString, obstacle);
    QFETCH(QString, note);
    RecordsScene scene;
    const LessonRecord value = scene.showOne();
    RecordsController &controller = *scene.controller;
    scene.useCourses();
    RecordsViewModel &model = *scene.model;
    // These two questions only make sense for a record with a cloud copy, so it is uploaded first.
    // The others stay local, and cid is then empty: it may be dereferenced only in the cloud
    // cases.
    const bool inCloud = question == u"cloud delete" || question == u"rename conflict";
    if (inCloud) {
        model.upload(false);
        drainMainExecutor();
    }
    const std::optional<QString> cid = controller.cloudID(value);
    QCOMPARE(cid.has_value(), inCloud);
    // Plays the part of another device that renamed the copy: the service's own metadata with a
    // new title and the next revision number. Only the rename conflict uses it.
    CloudRecordMetadata edited;
    if (inCloud) {
        edited = *scene.service.metadata(*cid);
        edited.title = QStringLiteral("Forces (edited on the tablet)");
        ++edited.revision;
    }

    if (question == u"rename") {
        model.requestRename();
        model.setNewTitle(QStringLiteral("Dynamics"));
    } else if (question == u"delete") {
        model.requestDelete();
    } else if (question == u"cloud delete") {
        model.requestCloudDelete();
    } else if (question == u"course") {
        QVERIFY(model.showsCoursePicker());
    } else {
        RecordsControllerProbe::setRenameConflict(controller, edited);
    }
    // Remembered so that the steps below can tell whether the question stayed open. The course
    // picker and the rename conflict have state of their own and are asked through other accessors
    // than the alert.
    const RecordsViewModel::Alert alert = model.alert();
    const auto offered = [&] {
        if (question == u"course")
            return model.coursePickerEnabled();
        return question == u"rename conflict" ? model.renameAnswerEnabled()
                                              : model.alertConfirmEnabled();
    };
    const auto said = [&] {
        if (question == u"course")
            return model.courseNote();
        return question == u"rename conflict" ? model.renameAnswerNote() : model.alertNote();
    };
    // The drain belongs to the answer: if the model wrongly accepted one, its effect would be
    // complete before changed() looks for it.
    const auto answer = [&] {
        if (question == u"course")
            model.chooseCourse(QStringLiteral("course-1"));
        else if (question == u"rename conflict")
            model.keepCloudName();
        else
            model.confirmAlert();
        drainMainExecutor();
    };
    // Looks for the effect where it has to arrive: the local store for rename, delete and course,
    // the service's metadata for a cloud delete, and the controller's cloud state for the
    // conflict, where keeping the cloud name means taking over the edited title.
    const auto changed = [&] {
        const QList<LessonRecord> stored = scene.store->storedRecords();
        if (question == u"rename")
            return stored.first().title == u"Dynamics";
        if (question == u"delete")
            return stored.isEmpty();
        if (question == u"course")
            return stored.first().courseId == u"course-1";
        if (question == u"cloud delete")
            return scene.service.metadata(*cid)->deletedAt.has_value();
        return controller.cloudState().metadata.value(*cid).title == edited.title;
    };
    // The starting point, without an obstacle: the answer is possible and there is nothing to
    // explain. Without this check a button that was never on would look like one that waits.
    QVERIFY(offered());
    QCOMPARE(said(), QString());

    // Switches one obstacle on or off. The first two set the controller's state through the probe,
    // the update is a callback that refuses new operations, and an unreachable cloud is a missing
    // API object. Switching that last one off builds a new API that sends its requests to the same
    // fake service.
    const auto obstruct = [&](bool on) {
        if (obstacle == u"cloud") {
            RecordsControllerProbe::setCloudBusy(controller, on);
        } else if (obstacle == u"change") {
            RecordsControllerProbe::setMutating(controller, on);
        } else if (obstacle == u"update") {
            controller.setCanStartOperation([on] { return !on; });
        } else {
            controller.setCloudAPI(on ? nullptr
                                      : std::make_shared<CloudRecordAPI>(
                                            scene.account, scene.auth, std::nullopt,
                                            [records = &scene.service](HttpsRequest request) {
                                                return RecordsScene::answer(records,
                                                                            std::move(request));
                                            }));
            controller.operationGateChanged();
        }
    };
    obstruct(true);
    // The obstacle must not close the question. With "rename" and "unreachable" the note is empty,
    // so the button stays on and the answer below is given while the cloud is still out of reach.
    QCOMPARE(model.alert(), alert);
    QCOMPARE(offered(), note.isEmpty());
    QCOMPARE(said(), note);
    if (!note.isEmpty()) {
        // The number of requests is compared as well, because a request could go out without any
        // visible change yet.
        const qsizetype requests = scene.service.requests().size();
        answer();
        QVERIFY(!changed());
        QCOMPARE(scene.service.requests().size(), requests);
        QCOMPARE(model.alert(), alert);
        QCOMPARE(model.hasRenameConflict(), question == u"rename conflict");
        obstruct(false);
        QVERIFY(offered());
        QCOMPARE(said(), QString());
    }
    answer();
    QVERIFY(changed());
    QCOMPARE(model.alert(), RecordsViewModel::Alert::none);
    QVERIFY(!model.hasRenameConflict());
}

// The columns are the ids shown, the ids where a missing translation is pointed out, and whether
// the lookup button appears. The segment "empty" is in no row, as it has neither text.
void RecordsViewModelTest::captionDisplay_data()
{
    QTest::addColumn<CaptionDisplay>("display");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("missingTranslation");
    QTest::addColumn<bool>("lookupButton");
    QTest::newRow("bilingual") << CaptionDisplay::bilingual
                               << QStringList{"pair", "half", "old", "only"} << QStringList{"old"}
                               << true;
    QTest::newRow("source") << CaptionDisplay::source << QStringList{"pair", "half", "old"}
                            << QStringList{} << true;
    // "half" is left out while "old" stays with its notice, although both lack a translation:
    // "half" has paragraph metadata and is still waiting, "old" has none.
    QTest::newRow("translation") << CaptionDisplay::translation
                                 << QStringList{"pair", "old", "only"} << QStringList{"old"}
                                 << false;
}

// Which captions show for each caption display, and where a missing translation is said.
void RecordsViewModelTest::captionDisplay()
{
    QFETCH(CaptionDisplay, display);
    RecordsScene scene;
    CaptionSegment half = confirmedSegment("half", 1, "Waiting for its translation");
    // Having paragraph metadata, even with default values, is what makes this caption count as
    // waiting for its translation rather than missing it.
    half.paragraph = CaptionParagraphMetadata{};
    const QList<CaptionSegment> segments{confirmedSegment("pair", 0, "Force", "力"), half,
                                         confirmedSegment("old", 2, "Saved before paragraphs"),
                                         confirmedSegment("only", 3, QString(), "只有译文"),
                                         confirmedSegment("empty", 4, QString())};
    LessonRecord value = RecordsScene::record("Display", "2024-05-01T08:00:00.000Z", 45, segments);
    scene.insert(value);
    scene.load();
    scene.select(value.id);
    RecordsViewModel &model = *scene.model;
    // A word is opened before the display changes, so that the check further down can see whether
    // the change closes it.
    model.lookup()->keyboardOpen();
    QVERIFY(model.lookup()->selection());

    scene.preferences.setCaptionDisplay(display);
    QTEST(captionIds(model), "shown");
    QTEST(model.showsLookupButton(), "lookupButton");
    // Only a switch to translations closes an open word.
    QCOMPARE(model.lookup()->selection().has_value(), display != CaptionDisplay::translation);

    QStringList missing;
    RecordCaptionRows &rows = *model.captionRows();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex index = rows.index(row);
        // Both roles are needed: a translation is reported as missing only in a row that has a
        // translation part at all. With the source display none has, so the list stays empty.
        if (rows.data(index, RecordCaptionRows::ShowsTranslationRole).toBool() &&
            rows.data(index, RecordCaptionRows::TranslationMissingRole).toBool())
            missing.append(rows.data(index, RecordCaptionRows::SegmentIdRole).toString());
        // The source text shows unless the display is translations only or there is no source. In
        // the bilingual display this is false for "only", which has just a translation.
        QCOMPARE(rows.data(index, RecordCaptionRows::ShowsSourceRole).toBool(),
                 display != CaptionDisplay::translation &&
                     !rows.data(index, RecordCaptionRows::SourceRole).toString().isEmpty());
    }
    QTEST(missing, "missingTranslation");
}

// Supplies main() with the application object and runs the slots. The generated .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(RecordsViewModelTest)
#include "tst_records_view_model.moc"
