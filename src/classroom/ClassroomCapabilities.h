#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tarvex {

struct LessonConfiguration;

// What the service offers before a lesson starts: its languages and whether, and for how long, it
// issues speech credentials now.
struct ClassroomCapabilities
{
    struct Language
    {
        QString code;

        bool operator==(const Language &) const = default;
    };

    struct Issuance
    {
        bool enabled = false;
        // The service's code for a disabled issuance, as it sent it.
        std::optional<QString> reason;
        qint64 maxDurationSeconds = 0;
        std::optional<qint64> remainingConnections;

        bool operator==(const Issuance &) const = default;
    };

    QList<Language> languages;
    Issuance issuance;
    QString serverTime;

    bool operator==(const ClassroomCapabilities &) const = default;

    // Reads the "data" object of a reply. Throws ClassroomFailure "INVALID_RESPONSE".
    static ClassroomCapabilities decode(const QByteArray &data);

    // Admits `configuration` only for English speech with Simplified Chinese captions on a service
    // that offers both. Throws ClassroomFailure "UNSUPPORTED_LANGUAGE" for every broken rule, a
    // malformed clock or allowance included; then, for a disabled issuance, the service's reason
    // (or "ISSUANCE_DISABLED" without one).
    void validate(const LessonConfiguration &configuration) const;
};

} // namespace tarvex
