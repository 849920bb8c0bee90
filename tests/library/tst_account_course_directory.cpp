/*
 * Checks the rules for a course directory separately from the reading of its JSON. The snapshot
 * rows apply a Change to a valid directory of two courses and ask isValidSnapshot(); the reading
 * rows alter a fragment of a good document and ask only whether it can be read. The other tests
 * write directories and cache entries out and read them back, and show a name that reads but is
 * then refused. A new value rule therefore belongs in the snapshot table, a new type or required
 * member in the reading table.
 */
#include "library/AccountCourseDirectory.h"
#include "library/CourseDirectoryController.h"
#include "support/StrictJson.h"

#include <QTest>

#include <functional>

using namespace tarvex;

namespace {

using Change = std::function<void(AccountCourseDirectory &)>;

// The number is padded to twelve decimal digits, so course(1) ends in 000000000001 and different
// numbers give different, well-formed identifiers. The letters in the fixed part matter too: they
// are what toUpper() changes in the identifier rows.
AccountCourse course(int number)
{
    AccountCourse course;
    course.id = QStringLiteral("0f8fad5b-d9cb-469f-a165-%1").arg(number, 12, 10, QLatin1Char('0'));
    course.name = QStringLiteral("Course %1").arg(number);
    course.color = QStringLiteral("blue");
    course.revision = 1;
    course.createdAt = QStringLiteral("2024-05-01T08:30:00.000Z");
    course.updatedAt = QStringLiteral("2024-05-02T08:30:00.000Z");
    return course;
}

// A valid directory of `count` courses with roomy limits.
AccountCourseDirectory directory(int count)
{
    AccountCourseDirectory directory;
    for (int i = 0; i < count; ++i)
        directory.courses.append(course(i));
    directory.version = 3;
    // The order is activeCourses, metadataCourses, nameCodePoints. These values lie above the
    // fixed bounds that the rows probe (100 courses, a metadata count of 1000, 80 scalars in a
    // name), so a row meets a fixed bound unless it lowers the limit itself.
    directory.limits = {500, 5000, 200};
    directory.palette = AccountCourseDirectory::paletteNames();
    directory.activeCount = count;
    directory.metadataCount = count;
    return directory;
}

// A change to the directory's courses that keeps the counts in step.
Change withCourses(int count)
{
    // Version, limits and palette stay as they were. Without the two counts, a row such as 101
    // courses would be refused for the mismatch and would prove nothing about the cap.
    return [count](AccountCourseDirectory &d) {
        d.courses = directory(count).courses;
        d.activeCount = count;
        d.metadataCount = count;
    };
}

Change withName(QString name, qint64 nameCodePoints = 200)
{
    // Needs a directory with at least one course, as it renames the first. The name is captured by
    // value because the Change is stored in the test table and runs after withName() has returned.
    return [name, nameCodePoints](AccountCourseDirectory &d) {
        d.courses[0].name = name;
        d.limits.nameCodePoints = nameCodePoints;
    };
}

// One course in every JSON type the readers see.
const QByteArray document =
    R"({"courses":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Physics","color":"rose",)"
    R"("revision":2,"createdAt":"2024-05-01T08:30:00.000Z","updatedAt":"2024-05-02T08:30:00.5+08:00",)"
    R"("extra":true}],"version":7,"limits":{"activeCourses":20,"metadataCourses":50,)"
    R"("nameCodePoints":40},"palette":["slate","violet","rose","amber","green","blue"],)"
    R"("activeCount":1,"metadataCount":4})";

// Malformed JSON and a member of the wrong type both end as nullopt, since parsing and reading
// share one try block. Another kind of exception would still escape to the test.
std::optional<AccountCourseDirectory> readDirectory(const QByteArray &bytes)
{
    try {
        return AccountCourseDirectory::fromJson(JsonObjectReader(StrictJson::parseObject(bytes)));
    } catch (const StrictJsonError &) {
        return std::nullopt;
    }
}

// Changes the first occurrence only, in its own copy, so `document` stays intact for the next row.
// The assertion, active in debug builds, stops a row whose fragment no longer occurs and which
// would otherwise not test the change it is named after.
QByteArray replaced(QByteArray text, const char *before, const char *after)
{
    const qsizetype at = text.indexOf(before);
    Q_ASSERT(at >= 0);
    return text.replace(at, qsizetype(qstrlen(before)), after);
}

} // namespace

// Lets a std::function be stored as a column value and fetched again with QFETCH.
Q_DECLARE_METATYPE(Change)

class AccountCourseDirectoryTest : public QObject
{
    Q_OBJECT
private slots:
    void snapshotCheck_data();
    void snapshotCheck();
    void reading_data();
    void reading();
    void writingAndReadingBack();
    void cacheEntry();
    void keepsAFormatCharacterInAName();
};

void AccountCourseDirectoryTest::snapshotCheck_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("valid");

    // Declared as Change and not left as a lambda, because the table's << operator takes the
    // column type from its argument. The Change(...) around the lambdas below is there for the
    // same reason.
    const Change none = [](AccountCourseDirectory &) {};
    QTest::newRow("no courses") << withCourses(0) << true;
    QTest::newRow("two courses") << none << true;
    // Zero is the lowest version accepted; the next row shows -1 refused.
    QTest::newRow("version 0") << Change([](auto &d) { d.version = 0; }) << true;
    QTest::newRow("version -1") << Change([](auto &d) { d.version = -1; }) << false;
    QTest::newRow("active limit 0") << Change([](auto &d) { d.limits.activeCourses = 0; }) << false;
    QTest::newRow("metadata limit 0")
        << Change([](auto &d) { d.limits.metadataCourses = 0; }) << false;
    QTest::newRow("name limit 0") << Change([](auto &d) { d.limits.nameCodePoints = 0; }) << false;

    // Course counts against the account's limit and the client's cap of 100.
    QTest::newRow("4 courses, limit 3") << Change([](auto &d) {
        // Four courses are within the cap of 100 and the counts agree, so the limit of 3 is what
        // refuses this.
        withCourses(4)(d);
        d.limits.activeCourses = 3;
    }) << false;
    // Here the limit of 500 would allow the courses, so the cap refuses them. The next row shows
    // that exactly 100 passes.
    QTest::newRow("101 courses, limit 500") << withCourses(101) << false;
    QTest::newRow("100 courses, limit 100") << Change([](auto &d) {
        withCourses(100)(d);
        d.limits.activeCourses = 100;
    }) << true;
    QTest::newRow("active count 2 of 3") << Change([](auto &d) {
        withCourses(3)(d);
        d.activeCount = 2;
    }) << false;
    // activeCount has to equal the number of courses: too many is refused here, too few in the row
    // before.
    QTest::newRow("active count 3 of 2") << Change([](auto &d) { d.activeCount = 3; }) << false;
    // metadataCount may exceed the number of courses, as in `document` with 1 course and a count
    // of 4, but it may not fall below it.
    QTest::newRow("metadata count below the courses")
        << Change([](auto &d) { d.metadataCount = 1; }) << false;
    QTest::newRow("metadata count above its limit") << Change([](auto &d) {
        d.limits.metadataCourses = 10;
        d.metadataCount = 11;
    }) << false;
    // The count is within the limit of 5000 but over a fixed bound of 1000. The next row meets
    // bound and limit exactly and passes, so both are inclusive.
    QTest::newRow("metadata count 1001, limit 5000")
        << Change([](auto &d) { d.metadataCount = 1001; }) << false;
    QTest::newRow("metadata count 1000, limit 1000") << Change([](auto &d) {
        d.limits.metadataCourses = 1000;
        d.metadataCount = 1000;
    }) << true;

    // The palette: exactly the six names, each once, in any order.
    QTest::newRow("palette reordered")
        << Change([](auto &d) { std::reverse(d.palette.begin(), d.palette.end()); }) << true;
    // The palette still has six entries, so counting them is not enough to refuse it. The course's
    // colour is in the palette as well, which rules out the colour check as the cause.
    QTest::newRow("palette, blue twice") << Change([](auto &d) {
        d.palette[1] = QStringLiteral("blue");
        d.courses[1].color = QStringLiteral("blue");
    }) << false;
    QTest::newRow("palette, a seventh name")
        << Change([](auto &d) { d.palette.append(QStringLiteral("teal")); }) << false;
    QTest::newRow("palette, five names")
        << Change([](auto &d) { d.palette.removeLast(); }) << false;
    QTest::newRow("palette, Blue")
        << Change([](auto &d) { d.palette[0] = QStringLiteral("Blue"); }) << false;
    // The courses go first, so that a colour missing from the palette cannot be the reason for the
    // refusal.
    QTest::newRow("palette empty") << Change([](auto &d) {
        withCourses(0)(d);
        d.palette.clear();
    }) << false;

    // Identifiers.
    QTest::newRow("upper-case identifier")
        << Change([](auto &d) { d.courses[0].id = d.courses[0].id.toUpper(); }) << true;
    // Both identifiers are well formed, and upper case alone is accepted by the row before. What
    // refuses this is that uniqueness ignores case.
    QTest::newRow("identifiers differing only in case")
        << Change([](auto &d) { d.courses[1].id = d.courses[0].id.toUpper(); }) << false;
    QTest::newRow("identifier not a UUID")
        << Change([](auto &d) { d.courses[1].id = QStringLiteral("course-2"); }) << false;
    // Qt's QUuid parser accepts the form in braces, so the check has to be stricter than that
    // parser.
    QTest::newRow("identifier in braces")
        << Change([](auto &d) { d.courses[1].id = u'{' + d.courses[1].id + u'}'; }) << false;

    // The other course rules.
    QTest::newRow("deleted course") << Change([](auto &d) {
        // The time itself is well formed; the course is refused because deletedAt is present.
        d.courses[1].deletedAt = QStringLiteral("2024-06-01T00:00:00.000Z");
    }) << false;
    // Revisions start at 1, the value that course() sets.
    QTest::newRow("revision 0") << Change([](auto &d) { d.courses[1].revision = 0; }) << false;
    QTest::newRow("colour outside the palette")
        << Change([](auto &d) { d.courses[1].color = QStringLiteral("teal"); }) << false;
    // A time needs a fractional part. The number of digits is not fixed at three: ".0" and ".250"
    // are both accepted below, and so is an offset in place of Z.
    QTest::newRow("created without fractional seconds")
        << Change([](auto &d) { d.courses[1].createdAt = QStringLiteral("2024-05-01T08:30:00Z"); })
        << false;
    QTest::newRow("updated without fractional seconds")
        << Change([](auto &d) { d.courses[1].updatedAt = QStringLiteral("2024-05-01T08:30:00Z"); })
        << false;
    QTest::newRow("fractional seconds with an offset") << Change([](auto &d) {
        d.courses[1].createdAt = QStringLiteral("2024-05-01T08:30:00.250+08:00");
    }) << true;
    // The two times are not compared with each other, so this order passes.
    QTest::newRow("updated before created") << Change([](auto &d) {
        d.courses[1].updatedAt = QStringLiteral("2001-01-01T00:00:00.0Z");
    }) << true;

    // Names, counted in scalars.
    QTest::newRow("80 scalars, limit 200") << withName(QString(80, u'x')) << true;
    // The limit is raised to 500 so that the fixed bound of 80 scalars is what refuses the name.
    QTest::newRow("81 scalars, limit 500") << withName(QString(81, u'x'), 500) << false;
    // The account's limit applies as well when it is lower than 80: 10 scalars exceed 9, and the
    // next row with exactly 9 passes.
    QTest::newRow("10 scalars, limit 9") << withName(QString(10, u'x'), 9) << false;
    QTest::newRow("9 scalars, limit 9") << withName(QString(9, u'x'), 9) << true;
    QString emoji;
    // An emoji is one scalar but two UTF-16 units. The finished name has a size() of 40 and would
    // be refused at limit 20 if units were counted.
    for (int i = 0; i < 20; ++i)
        emoji += QStringLiteral("😀");
    QTest::newRow("20 emoji, limit 20") << withName(emoji, 20) << true;
    QTest::newRow("empty") << withName(QString()) << false;
    // The check refuses a name with white space at its edge and does not trim it. The rows after
    // this show that a tab, the ideographic space and U+0085 count as white space too.
    QTest::newRow("trailing space") << withName(QStringLiteral("Physics ")) << false;
    QTest::newRow("leading tab") << withName(QStringLiteral("\tPhysics")) << false;
    QTest::newRow("trailing ideographic space") << withName(QStringLiteral("物理\u3000")) << false;
    QTest::newRow("trailing next line") << withName(QStringLiteral("Physics\u0085")) << false;
    // Format and control characters are refused in the middle of a name, not just at its edges.
    QTest::newRow("zero-width space inside") << withName(QStringLiteral("Phy\u200Bsics")) << false;
    QTest::newRow("bell inside") << withName(QStringLiteral("Phy\u0007sics")) << false;
    // The letter and its accent are two scalars here and are refused, while the single U+00E9 in
    // the next row passes: names must be in composed form.
    QTest::newRow("e and a combining accent") << withName(QStringLiteral("Cafe\u0301")) << false;
    QTest::newRow("composed accent") << withName(QStringLiteral("Caf\u00E9")) << true;
    QTest::newRow("three words") << withName(QStringLiteral("Organic Chemistry II")) << true;
}

void AccountCourseDirectoryTest::snapshotCheck()
{
    QFETCH(Change, change);
    QFETCH(bool, valid);
    // A new valid directory is built for each row, so one row's change cannot reach another.
    AccountCourseDirectory value = directory(2);
    change(value);
    QCOMPARE(value.isValidSnapshot(), valid);
}

void AccountCourseDirectoryTest::reading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("reads");

    // The document holds an unknown member, "extra", so this row also shows that unknown members
    // do not stop the reading.
    QTest::newRow("as given") << document << true;
    QTest::newRow("deletedAt null")
        << replaced(document, R"("extra":true)", R"("deletedAt":null)") << true;
    // Being optional does not excuse a wrong type: a number is refused where null and absence are
    // accepted.
    QTest::newRow("deletedAt a number")
        << replaced(document, R"("extra":true)", R"("deletedAt":5)") << false;
    // Numbers are not converted: text that holds a number is refused, and so is 2.5 in the next
    // row.
    QTest::newRow("revision as text")
        << replaced(document, R"("revision":2)", R"("revision":"2")") << false;
    QTest::newRow("revision 2.5") << replaced(document, R"("revision":2)", R"("revision":2.5)")
                                  << false;
    QTest::newRow("course without a name")
        << replaced(document, R"("name":"Physics",)", "") << false;
    QTest::newRow("name null") << replaced(document, R"("name":"Physics")", R"("name":null)")
                               << false;
    QTest::newRow("palette entry a number") << replaced(document, R"("slate")", "7") << false;
    QTest::newRow("limits without nameCodePoints")
        << replaced(document, R"(,"nameCodePoints":40)", "") << false;
    QTest::newRow("no metadataCount") << replaced(document, R"(,"metadataCount":4)", "") << false;
    // Two replacements keep the brackets balanced, so the text is still well-formed JSON and only
    // the type of "courses" is wrong.
    QTest::newRow("courses an object") << replaced(document, R"("courses":[)", R"("courses":{"a":)")
                                              .replace(R"(}],"version")", R"(}},"version")")
                                       << false;
    // Reading applies no value rule: this reads, and only the snapshot check refuses it.
    QTest::newRow("negative version")
        << replaced(document, R"("version":7)", R"("version":-7)") << true;
}

void AccountCourseDirectoryTest::reading()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, reads);
    QCOMPARE(readDirectory(json).has_value(), reads);
}

void AccountCourseDirectoryTest::writingAndReadingBack()
{
    const std::optional<AccountCourseDirectory> read = readDirectory(document);
    QVERIFY(read);
    QCOMPARE(read->courses.size(), 1);
    const AccountCourse &physics = read->courses.first();
    // The identifier keeps its upper case and the time keeps its one-digit fraction and offset:
    // reading does not normalise either.
    QCOMPARE(physics.id, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    QCOMPARE(physics.updatedAt, "2024-05-02T08:30:00.5+08:00");
    QCOMPARE(physics.deletedAt, std::nullopt);
    QCOMPARE(read->palette.first(), "slate");
    QCOMPARE(read->limits, (AccountCourseDirectory::Limits{20, 50, 40}));
    QVERIFY(read->isValidSnapshot());

    // An absent optional member is left out, never written as null.
    const QByteArray written = StrictJson::write(read->toJson());
    QVERIFY(!written.contains("deletedAt"));
    QVERIFY(!written.contains("null"));
    // The values are compared, not the bytes, so the order and spacing of the written text do not
    // matter.
    QCOMPARE(readDirectory(written), read);

    AccountCourseDirectory deleted = *read;
    deleted.courses[0].deletedAt = QStringLiteral("2024-06-01T00:00:00.000Z");
    // Equality must take deletedAt into account, or the round trip below would pass even if the
    // member were lost.
    QVERIFY(deleted != *read);
    QCOMPARE(readDirectory(StrictJson::write(deleted.toJson())), deleted);
}

void AccountCourseDirectoryTest::cacheEntry()
{
    using Cache = CourseDirectoryController::Cache;
    const auto readCache = [](const QByteArray &bytes) {
        return Cache::fromJson(JsonObjectReader(StrictJson::parseObject(bytes)));
    };
    // The tag contains double quotes, which JSON has to escape, and it must come back unchanged.
    const Cache tagged{directory(2), QStringLiteral("W/\"v7\"")};
    QCOMPARE(readCache(StrictJson::write(tagged.toJson())), tagged);

    const Cache untagged{directory(2), std::nullopt};
    const QByteArray written = StrictJson::write(untagged.toJson());
    QVERIFY(!written.contains("etag"));
    QCOMPARE(readCache(written).etag, std::nullopt);
    // A null tag reads like an absent one. The document is joined in as raw JSON, so it becomes a
    // nested object and not a string.
    QCOMPARE(readCache(R"({"directory":)" + document + R"(,"etag":null})").etag, std::nullopt);
    // The tag may be missing but the directory may not.
    const QByteArray withoutDirectory = R"({"etag":"\"v1\""})";
    QVERIFY_THROWS_EXCEPTION(StrictJsonError, readCache(withoutDirectory));
    // A tag of the wrong type is an error and is not treated as no tag.
    const QByteArray numericTag = R"({"directory":)" + document + R"(,"etag":7})";
    QVERIFY_THROWS_EXCEPTION(StrictJsonError, readCache(numericTag));
}

// A name starting with a raw U+FEFF (a format character course names may not hold) keeps it, so
// the snapshot check refuses it rather than seeing "Physics".
void AccountCourseDirectoryTest::keepsAFormatCharacterInAName()
{
    // EF BB BF is U+FEFF in UTF-8. The replacement is an ordinary literal because a raw one would
    // not interpret the escapes. The last escape ends at the "P" since that is no hex digit; a
    // name starting with A to F would be drawn into it.
    const std::optional<AccountCourseDirectory> read = readDirectory(
        replaced(document, R"("name":"Physics")", "\"name\":\"\xEF\xBB\xBFPhysics\""));
    QVERIFY(read);
    QCOMPARE(read->courses.first().name, QStringLiteral("\uFEFFPhysics"));
    QVERIFY(!read->isValidSnapshot());
}

QTEST_GUILESS_MAIN(AccountCourseDirectoryTest)
#include "tst_account_course_directory.moc"
