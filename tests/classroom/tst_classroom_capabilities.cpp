/*
 * Checks that a capabilities reply decodes strictly and that a lesson configuration is then judged
 * against it. A table row is a list of patches applied to one well-formed base reply, so it spells
 * out just its deviation from that base. Decoding rows say whether the reply is readable at all.
 * Validation rows decode first and then name the failure code expected from validate(), with a
 * null string standing for an admitted configuration.
 */
#include "JsonPatch.h"

#include "classroom/ClassroomCapabilities.h"
#include "classroom/ClassroomFailure.h"
#include "lesson/LessonConfiguration.h"
#include "support/StrictJson.h"

#include <QJsonArray>
#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

// QTest columns and QFETCH carry values through Qt's meta-type system. The macro has to stay at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(tarvex::LessonLanguage)

namespace {

QJsonArray codes(const QStringList &list)
{
    QJsonArray languages;
    for (const QString &code : list)
        languages.append(QJsonObject{{"code", code}});
    return languages;
}

// Base reply for both tables. decoding() compares against its three languages and its 3600
// seconds, and the "admitted" row needs it to pass validation unpatched, so a change here shifts
// what those rows mean.
QJsonObject capabilities()
{
    return QJsonObject{
        {"languages", codes({"en", "zh", "fr"})},
        {"issuance",
         QJsonObject{{"enabled", true}, {"maxDurationSeconds", 3600}, {"remainingConnections", 3}}},
        {"serverTime", "2024-05-01T08:00:00.000Z"},
    };
}

// A dotted path reaches a nested member. The member may be absent from the base reply:
// issuance.reason is added this way.
JsonPatch set(const char *path, QJsonValue value)
{
    return {QString::fromLatin1(path), value};
}

JsonPatch drop(const char *path)
{
    return {QString::fromLatin1(path)};
}

} // namespace

class ClassroomCapabilitiesTest : public QObject
{
    Q_OBJECT
private slots:
    void decoding_data();
    void decoding();
    void validation_data();
    void validation();
};

void ClassroomCapabilitiesTest::decoding_data()
{
    QTest::addColumn<JsonPatches>("patches");
    QTest::addColumn<bool>("readable");

    QTest::newRow("complete") << JsonPatches{} << true;
    QTest::newRow("null optionals")
        << JsonPatches{set("issuance.reason", QJsonValue::Null),
                       set("issuance.remainingConnections", QJsonValue::Null)}
        << true;
    QTest::newRow("no issuance") << JsonPatches{drop("issuance")} << false;
    QTest::newRow("no languages") << JsonPatches{drop("languages")} << false;
    QTest::newRow("language not an object")
        << JsonPatches{set("languages", QJsonArray{"en"})} << false;
    QTest::newRow("enabled as text") << JsonPatches{set("issuance.enabled", "true")} << false;
    QTest::newRow("fractional maxDurationSeconds")
        << JsonPatches{set("issuance.maxDurationSeconds", 1.5)} << false;
    QTest::newRow("reason as a number") << JsonPatches{set("issuance.reason", 3)} << false;
    // Neighbouring doubles near 7200 lie about 9e-13 apart, so this text parses to exactly 7200.
    // Refusing it takes a look at the digits as written, because the converted number already
    // appears whole.
    QTest::newRow("maxDurationSeconds only rounding makes whole")
        << JsonPatches{set("issuance.maxDurationSeconds", numberAsWritten("7200.0000000000001"))}
        << false;
    // The counterpart of the row above: a fraction made of zeros is still a whole number. The
    // value stays 3600 because decoding() compares it.
    QTest::newRow("maxDurationSeconds with a zero fraction")
        << JsonPatches{set("issuance.maxDurationSeconds", numberAsWritten("3600.000"))} << true;
}

void ClassroomCapabilitiesTest::decoding()
{
    QFETCH(JsonPatches, patches);
    QFETCH(bool, readable);

    try {
        // The patched object is turned into text before decoding, which lets numberAsWritten()
        // digits reach the decoder unrounded.
        const ClassroomCapabilities read = ClassroomCapabilities::decode(
            asWritten(StrictJson::write(patched(capabilities(), patches))));
        // Reached when decode() did not throw, so it fails a row that expected a refusal. The two
        // comparisons after it run for each readable row, which therefore must leave the language
        // count and the duration as in the base.
        QVERIFY(readable);
        QCOMPARE(read.languages.size(), 3);
        QCOMPARE(read.issuance.maxDurationSeconds, 3600);
    } catch (const ClassroomFailure &failure) {
        QVERIFY2(!readable, failure.what());
        QCOMPARE(failure, ClassroomFailure(ClassroomFailure::invalidResponse));
    }
}

void ClassroomCapabilitiesTest::validation_data()
{
    QTest::addColumn<JsonPatches>("patches");
    QTest::addColumn<LessonLanguage>("source");
    QTest::addColumn<LessonLanguage>("target");
    // Empty when the configuration is admitted.
    QTest::addColumn<QString>("code");

    const auto en = LessonLanguage::english;
    const auto zh = LessonLanguage::simplifiedChinese;
    const QString unsupported = QStringLiteral("UNSUPPORTED_LANGUAGE");
    // Filler for the length rows, shortened and refilled between them, so their order matters: 1 +
    // 31 = 32 entries, then 2 + 30 = 32, then 2 + 31 = 33.
    QStringList many(31, QStringLiteral("fr"));
    // Undefined leaves the reason out of the reply, while null is sent as a JSON null. The rows
    // below expect ISSUANCE_DISABLED for both.
    const auto disabled = [](QJsonValue reason) {
        JsonPatches patches{set("issuance.enabled", false)};
        if (!reason.isUndefined())
            patches.append(set("issuance.reason", reason));
        return patches;
    };

    QTest::newRow("admitted") << JsonPatches{} << en << zh << QString();
    // The same instant as the base reply, written with an offset and without milliseconds.
    QTest::newRow("plain server time")
        << JsonPatches{set("serverTime", "2024-05-01T16:00:00+08:00")} << en << zh << QString();
    // A time without a zone still decodes as text and is refused by validate(), under the same
    // code as a language mismatch.
    QTest::newRow("unreadable server time")
        << JsonPatches{set("serverTime", "2024-05-01T08:00:00")} << en << zh << unsupported;
    QTest::newRow("no languages") << JsonPatches{set("languages", QJsonArray())} << en << zh
                                  << unsupported;
    // Refused for the missing "en", not for its length: the next row has 32 entries too and is
    // admitted.
    QTest::newRow("32 languages") << JsonPatches{set("languages", codes(QStringList{"zh"} + many))}
                                  << en << zh << unsupported;
    many.removeLast();
    QTest::newRow("32 languages with both")
        << JsonPatches{set("languages", codes(QStringList{"zh", "en"} + many))} << en << zh
        << QString();
    many.append(QStringLiteral("fr"));
    QTest::newRow("33 languages with both")
        << JsonPatches{set("languages", codes(QStringList{"zh", "en"} + many))} << en << zh
        << unsupported;
    // Neither the order of the codes nor an extra language matters.
    QTest::newRow("zh before en") << JsonPatches{set("languages", codes({"ja", "zh", "en"}))} << en
                                  << zh << QString();
    QTest::newRow("upper-case codes")
        << JsonPatches{set("languages", codes({"EN", "ZH"}))} << en << zh << unsupported;
    QTest::newRow("regional variant")
        << JsonPatches{set("languages", codes({"en", "zh-Hans"}))} << en << zh << unsupported;
    // French is in the base list, so being listed is not enough for a target. The next row shows
    // that direction counts too, as both of its languages are listed.
    QTest::newRow("english to french")
        << JsonPatches{} << en << LessonLanguage::french << unsupported;
    QTest::newRow("chinese to english") << JsonPatches{} << zh << en << unsupported;
    // The four duration rows pin an inclusive range of 1 to 7200: 0 and 7201 are refused, 1 and
    // 7200 pass.
    QTest::newRow("max duration 0")
        << JsonPatches{set("issuance.maxDurationSeconds", 0)} << en << zh << unsupported;
    QTest::newRow("max duration 1")
        << JsonPatches{set("issuance.maxDurationSeconds", 1)} << en << zh << QString();
    QTest::newRow("max duration 7200")
        << JsonPatches{set("issuance.maxDurationSeconds", 7200)} << en << zh << QString();
    QTest::newRow("max duration 7201")
        << JsonPatches{set("issuance.maxDurationSeconds", 7201)} << en << zh << unsupported;
    // Having no connections left does not refuse the configuration; a negative count does.
    QTest::newRow("no connections left")
        << JsonPatches{set("issuance.remainingConnections", 0)} << en << zh << QString();
    QTest::newRow("negative connections")
        << JsonPatches{set("issuance.remainingConnections", -1)} << en << zh << unsupported;
    QTest::newRow("disabled with a reason")
        << disabled("QUOTA_EXHAUSTED") << en << zh << QStringLiteral("QUOTA_EXHAUSTED");
    QTest::newRow("disabled without a reason")
        << disabled(QJsonValue::Undefined) << en << zh << QStringLiteral("ISSUANCE_DISABLED");
    QTest::newRow("disabled with a null reason")
        << disabled(QJsonValue::Null) << en << zh << QStringLiteral("ISSUANCE_DISABLED");
    // QString("") is empty but not null, so this row expects a failure whose code is the empty
    // string. QString() here would mean admitted.
    QTest::newRow("disabled with an empty reason") << disabled("") << en << zh << QString("");
    QTest::newRow("disabled reason taken as sent")
        << disabled("not a code") << en << zh << QStringLiteral("not a code");
    // Fixes the order of the checks: the language pair is judged before the disabled flag, so the
    // server's reason does not surface.
    QTest::newRow("unsupported pair wins over disabled")
        << disabled("QUOTA_EXHAUSTED") << zh << en << unsupported;
}

void ClassroomCapabilitiesTest::validation()
{
    QFETCH(JsonPatches, patches);
    QFETCH(LessonLanguage, source);
    QFETCH(LessonLanguage, target);
    QFETCH(QString, code);

    LessonConfiguration configuration;
    configuration.sourceLanguage = source;
    configuration.targetLanguage = target;
    // Decoding stays outside the try block, so an unreadable reply cannot pass for a validation
    // failure.
    const ClassroomCapabilities read =
        ClassroomCapabilities::decode(StrictJson::write(patched(capabilities(), patches)));
    try {
        read.validate(configuration);
        // isNull() rather than isEmpty(), because an empty code is a legitimate expected failure.
        QVERIFY2(code.isNull(), "the configuration was admitted");
    } catch (const ClassroomFailure &failure) {
        QVERIFY2(!code.isNull(), failure.what());
        QCOMPARE(failure, ClassroomFailure(code));
    }
}

QTEST_GUILESS_MAIN(ClassroomCapabilitiesTest)
#include "tst_classroom_capabilities.moc"
