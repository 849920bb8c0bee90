/*
 * Checks that CloudRecordState turns into stored JSON and back without losing the difference
 * between an absent value and an empty one. Two tests start from a state, call toStored, and look
 * both at the parsed JSON and at the state that fromStored rebuilds. The data-driven test goes the
 * other way: it feeds hand-written texts to fromStored, which must either give a state with
 * nothing pending or throw StrictJsonError.
 */
#include "cloud/CloudRecordState.h"
#include "support/StrictJson.h"

#include <QTest>

using namespace tarvex;

class CloudRecordStateTest : public QObject
{
    Q_OBJECT

private slots:
    void theEmptyStateHoldsFourEmptyMaps()
    {
        const QByteArray stored = CloudRecordState().toStored();
        // Both sides are parsed first, so key order and spacing in the stored bytes do not count.
        // Optional fields that are unset must leave their keys out altogether: a null written for
        // uploads or cursor would fail here.
        QCOMPARE(
            StrictJson::parseObject(stored),
            StrictJson::parseObject(R"({"metadata":{},"origins":{},"bindings":{},"caches":{}})"));
        QCOMPARE(CloudRecordState::fromStored(stored), CloudRecordState());
    }

    void keepsEveryFieldThroughItsStoredForm()
    {
        CloudContent content;
        content.startedAt = QStringLiteral("2024-05-01T08:30:00.000Z");
        content.endedAt = content.startedAt;
        content.status = QStringLiteral("completed");
        CloudRecordState state;
        state.uploads = QMap<QString, CloudRecordState::PendingUpload>{
            {QStringLiteral("A1"),
             {QStringLiteral("op"), QStringLiteral("origin"), QStringLiteral("Title"), content,
              std::nullopt}},
            {QStringLiteral("B2"),
             {QStringLiteral("op2"), QStringLiteral("origin2"), QStringLiteral("T"), content,
              QStringLiteral("c1")}},
        };
        state.deletions =
            QMap<QString, QString>{{QStringLiteral("cloud:3"), QStringLiteral("key")}};
        // An empty cursor differs from no cursor. This assignment gives the optional a value, so
        // it must come back as empty text and not as nullopt.
        state.cursor = QString();
        state.origins.insert(QStringLiteral("A1"), QStringLiteral("origin"));
        state.bindings.insert(QStringLiteral("A1"), QStringLiteral("cloud"));
        state.caches.insert(QStringLiteral("cloud"), content);

        const QByteArray stored = state.toStored();
        QCOMPARE(CloudRecordState::fromStored(stored), state);
        const QJsonObject json = StrictJson::parseObject(stored);
        const QJsonObject uploads = json.value(QStringLiteral("uploads")).toObject();
        // A1 was built with nullopt as its last field, so its object has no such key, while B2
        // writes "c1".
        QVERIFY(
            !uploads.value(QStringLiteral("A1")).toObject().contains(QStringLiteral("courseId")));
        QCOMPARE(uploads.value(QStringLiteral("B2"))
                     .toObject()
                     .value(QStringLiteral("courseId"))
                     .toString(),
                 QStringLiteral("c1"));
        // The fallback "absent" would be returned if the key were missing or null, so a match with
        // QString() proves that the empty cursor was written as text.
        QCOMPARE(json.value(QStringLiteral("cursor")).toString(QStringLiteral("absent")),
                 QString());
    }

    void readsStoredTexts_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("readable");
        QTest::newRow("nothing pending")
            << QByteArray(R"({"metadata":{},"origins":{},"bindings":{},"caches":{}})") << true;
        // A null counts as absent for these two keys, and the unknown key x is ignored.
        QTest::newRow("null optionals")
            << QByteArray(
                   R"({"uploads":null,"cursor":null,"metadata":{},"origins":{},"bindings":{},"caches":{},"x":1})")
            << true;
        QTest::newRow("no caches")
            << QByteArray(R"({"metadata":{},"origins":{},"bindings":{}})") << false;
        QTest::newRow("no origins")
            << QByteArray(R"({"metadata":{},"bindings":{},"caches":{}})") << false;
        QTest::newRow("binding not text")
            << QByteArray(R"({"metadata":{},"origins":{},"bindings":{"A":1},"caches":{}})")
            << false;
        QTest::newRow("upload without content")
            << QByteArray(
                   R"({"uploads":{"A":{"operation":"o","origin":"o","title":"t"}},"metadata":{},"origins":{},"bindings":{},"caches":{}})")
            << false;
    }

    void readsStoredTexts()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, readable);
        if (readable) {
            const CloudRecordState state = CloudRecordState::fromStored(stored);
            QVERIFY(!state.uploads || state.uploads->isEmpty());
            QCOMPARE(state.cursor, std::nullopt);
        } else {
            QVERIFY_THROWS_EXCEPTION(StrictJsonError, CloudRecordState::fromStored(stored));
        }
    }
};

QTEST_GUILESS_MAIN(CloudRecordStateTest)
#include "tst_cloud_record_state.moc"
