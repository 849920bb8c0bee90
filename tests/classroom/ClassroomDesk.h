/*
 * Plays the service's half of the classroom exchange out of a few plain fields, so a test steers
 * the client by setting a field and checks it by reading what was asked. A request enters through
 * answer(), which notes the action, moves the status and picks the reply. Replies that show the
 * classroom are built by state() from those same fields, so what one request changed is visible in
 * the next read.
 */
#pragma once

#include "support/FakeTarvexService.h"
#include "support/TestSonioxCredential.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace tarvex::test {

inline const QString roomID = QStringLiteral("room-e2e");
// Fixed, so replies don't drift with the wall clock. The other times are set around it: createdAt
// lies one hour earlier, safeReleaseAt 3700 seconds later.
inline const QString serverTime = QStringLiteral("2030-01-01T12:00:00Z");

// Wraps data in the success envelope. QJsonObject keeps its keys sorted, so the bytes read
// {"data":{...},"status":"ready"}.
inline QByteArray ready(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject{{"status", "ready"}, {"data", data}})
        .toJson(QJsonDocument::Compact);
}

// The service's side of the account's one classroom: made by the first create, moved by the
// credential requests and the intents, and shown to every read as it stands.
struct ClassroomDesk
{
    using Reply = FakeTarvexService::Reply;

    // Made by a create; a test clears it when the service has removed the classroom, which
    // reads by its identifier are then told.
    bool exists = false;
    // No transition is checked: each request sets its own status whatever stood before, so a test
    // that cares about order must look at asked.
    QString status = QStringLiteral("CREATED");
    // The audio source the classroom was made for, as the create asked.
    QString audioSource = QStringLiteral("MICROPHONE");
    // While set, the account is occupied and reads ask the client to wait this many seconds.
    std::optional<qint64> busyFor;
    bool heartbeatsFail = false;
    // Copied into every speech grant, so it has to be set before the first connect, resume or
    // reconnect.
    QString speechEndpoint;
    // What the client asked for, in order: "create", the credential actions and the intents
    // (heartbeats apart).
    QStringList asked;
    // Counts the failed ones too.
    int heartbeats = 0;

    // The classroom and the wait are independent, which gives four possible shapes; with neither,
    // the reply holds serverTime alone.
    QJsonObject state() const
    {
        QJsonObject data{{"serverTime", serverTime}};
        // Without a classroom the key is left out altogether, not sent as null.
        if (exists) {
            QJsonObject room{
                {"id", roomID},
                {"sourceLanguage", "en"},
                {"targetLanguage", "zh"},
                {"audioSource", audioSource},
                {"status", status},
                {"clientIntent", "NONE"},
                {"createdAt", "2030-01-01T11:00:00Z"},
                {"billableMs", "61000"},
                {"owner", QJsonObject{{"kind", "MAC"},
                                      {"deviceSessionId", "session_1-a"},
                                      {"deviceId", "device_1"}}},
                {"isOwner", true},
            };
            data.insert("classroom", room);
        }
        // Tests whether a value is present, not its size, so busyFor = 0 still reports an occupied
        // account, with retryAfterSeconds 0. The occupant is a different classroom, so this can be
        // shown before any create.
        if (busyFor) {
            data.insert("occupancy", QJsonObject{{"id", "conn-9"},
                                                 {"classroomId", "room-other"},
                                                 {"state", "ACTIVE"},
                                                 {"occupiesAccount", true},
                                                 {"connectBy", serverTime},
                                                 {"safeReleaseAt", "2030-01-01T13:01:40Z"},
                                                 {"maxDurationMs", "3600000"}});
            data.insert("wait", QJsonObject{{"reason", "CONNECTION_END_UNCONFIRMED"},
                                            {"serverTime", serverTime},
                                            {"retryAfterSeconds", *busyFor}});
        }
        return data;
    }

    std::optional<Reply> answer(const FakeTarvexService::Request &request)
    {
        const QString path = request.path;
        const QString room = QStringLiteral("/api/v1/classrooms/") + roomID;
        // Shared by the three requests that hand out speech access. The grant is already JSON
        // text, so it is spliced into the envelope by hand instead of going through ready().
        const auto credential = [&](const QString &action) {
            asked << action;
            status = QStringLiteral("ACTIVE");
            return Reply::json(200, "{\"status\":\"ready\",\"data\":" +
                                        testSonioxGrant(roomID, 3600, speechEndpoint) + "}");
        };
        if (path == u"/api/v1/languages")
            return Reply::json(
                200, ready(QJsonObject{
                         {"languages",
                          QJsonArray{QJsonObject{{"code", "en"}}, QJsonObject{{"code", "zh"}}}},
                         {"issuance", QJsonObject{{"enabled", true}, {"maxDurationSeconds", 3600}}},
                         {"serverTime", serverTime}}));
        if (path == u"/api/v1/classrooms/current")
            return Reply::json(200, ready(state()));
        // The one branch that looks at the method; any other method on this path falls through to
        // the end and gets no reply.
        if (path == u"/api/v1/classrooms" && request.method == "POST") {
            asked << QStringLiteral("create");
            exists = true;
            // A body that isn't JSON, lacks the key or holds something other than a string ends up
            // as MICROPHONE, because each step of the chain yields an empty value instead of
            // failing.
            audioSource = QJsonDocument::fromJson(request.body)
                              .object()
                              .value(QStringLiteral("audioSource"))
                              .toString(QStringLiteral("MICROPHONE"));
            // Reset explicitly, or a create after a finish would still show COMPLETED.
            status = QStringLiteral("CREATED");
            return Reply::json(200, ready(state()));
        }
        // Has to come before the plain read below, which would otherwise answer 200 with no
        // classroom in it.
        if (path == room && !exists)
            return Reply::json(404, R"({"status":"failed","code":"CLASSROOM_NOT_FOUND"})");
        if (path == room)
            return Reply::json(200, ready(state()));
        if (path == u"/api/v1/connections")
            return credential(QStringLiteral("connect"));
        if (path == room + QStringLiteral("/resume"))
            return credential(QStringLiteral("resume"));
        if (path == room + QStringLiteral("/reconnect"))
            return credential(QStringLiteral("reconnect"));
        if (path == room + QStringLiteral("/heartbeat")) {
            ++heartbeats;
            if (heartbeatsFail)
                return Reply::json(503, R"({"status":"failed","code":"SERVICE_UNAVAILABLE"})");
            return Reply::json(200, ready(state()));
        }
        if (path == room + QStringLiteral("/pause")) {
            asked << QStringLiteral("pause");
            status = QStringLiteral("PAUSED");
            return Reply::json(200, ready(state()));
        }
        // The classroom still exists afterwards, so later reads show it as COMPLETED.
        if (path == room + QStringLiteral("/finish")) {
            asked << QStringLiteral("finish");
            status = QStringLiteral("COMPLETED");
            return Reply::json(200, ready(state()));
        }
        // No branch matched; the caller decides what such a request gets.
        return std::nullopt;
    }
};

} // namespace tarvex::test
