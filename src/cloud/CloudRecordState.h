#pragma once

#include "cloud/CloudContent.h"
#include "cloud/CloudRecordMetadata.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// One signed-in owner's bookkeeping between local records and their cloud copies. Local ids are
// the records' UUIDs in the upper-case platform form; cloud ids are CloudRecordMetadata::cloudId.
// Plain data: the records screen model owns every rule about it.
struct CloudRecordState
{
    struct PendingUpload
    {
        // The upload's idempotency key (lower-case UUID text), reused while the upload repeats.
        QString operation;
        // The origin record key sent with the upload.
        QString origin;
        QString title;
        CloudContent content;
        // Changes when the record is assigned to a course while the upload is pending.
        std::optional<QString> courseId;

        bool operator==(const PendingUpload &) const = default;

        static PendingUpload fromJson(const JsonObjectReader &json);
        QJsonObject toJson() const;
    };

    // Absent and empty both mean nothing pending.
    std::optional<QMap<QString, PendingUpload>> uploads;
    // "cloudId:revision" to the deletion's idempotency key.
    std::optional<QMap<QString, QString>> deletions;
    std::optional<QString> cursor;
    QMap<QString, CloudRecordMetadata> metadata;
    // Local id to origin record key.
    QMap<QString, QString> origins;
    // Local id to cloud id.
    QMap<QString, QString> bindings;
    // Cloud id to the content held on this computer.
    QMap<QString, CloudContent> caches;

    bool operator==(const CloudRecordState &) const = default;

    static CloudRecordState fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;

    // The stored form: compact JSON text. fromStored() throws StrictJsonError.
    static CloudRecordState fromStored(const QByteArray &bytes);
    QByteArray toStored() const;
};

} // namespace tarvex
