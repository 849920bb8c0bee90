#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvex {

// The service's snapshot of the account's classroom: the classroom, the speech connection that
// occupies the account, and a wait when the service wants the client to hold back. Time stamps and
// millisecond counts are kept as the service wrote them; validate() proves they read.
struct ClassroomState
{
    struct Owner
    {
        // "MAC" for a desktop client, "WEB" for a browser client.
        QString kind;
        std::optional<QString> deviceSessionId;
        std::optional<QString> deviceId;
        std::optional<QString> browserClientId;

        bool operator==(const Owner &) const = default;
    };

    struct Classroom
    {
        QString id;
        QString sourceLanguage;
        QString targetLanguage;
        QString audioSource;
        QString status;
        QString clientIntent;
        QString createdAt;
        std::optional<QString> startedAt;
        std::optional<QString> endedAt;
        std::optional<QString> providerAudioMs;
        std::optional<QString> billableMs;
        std::optional<Owner> owner;
        bool isOwner = false;

        bool operator==(const Classroom &) const = default;

        // The service has closed it, or its owner asked to finish it: it takes no more audio.
        bool isOver() const;
        // The service says this computer's desktop client owns it.
        bool isOwnedHere() const;
    };

    struct Occupancy
    {
        QString id;
        QString classroomId;
        QString state;
        bool occupiesAccount = false;
        std::optional<QString> connectBy;
        std::optional<QString> safeReleaseAt;
        QString maxDurationMs;

        bool operator==(const Occupancy &) const = default;
    };

    struct Wait
    {
        QString reason;
        QString serverTime;
        qint64 retryAfterSeconds = 0;

        bool operator==(const Wait &) const = default;
    };

    std::optional<Classroom> classroom;
    std::optional<Occupancy> occupancy;
    std::optional<Wait> wait;
    QString serverTime;

    bool operator==(const ClassroomState &) const = default;

    // The wait the snapshot asks for, in whole seconds and never below 0; none without a wait.
    std::optional<qint64> waitSeconds() const;

    // Reads the "data" object of a reply. Required members must be present with their JSON type,
    // optional ones may be absent or null. Throws ClassroomFailure "INVALID_RESPONSE".
    static ClassroomState decode(const QByteArray &data);

    // Throws ClassroomFailure "INVALID_RESPONSE" at the first rule the snapshot breaks, so that
    // nothing acts on a snapshot that contradicts itself.
    void validate() const;
};

} // namespace tarvex
