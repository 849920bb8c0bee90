#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarvex {

class JsonObjectReader;
struct CloudContent;
struct LessonRecord;

// What the service knows of one cloud record. Values are kept as received: timestamps, codes and
// counts are interpreted only by lesson().
struct CloudRecordMetadata
{
    QString cloudId;
    QString originRecordKey;
    QString title;
    QString startedAt;
    QString endedAt;
    qint64 durationMs = 0;
    QString status;
    QString sourceLanguage;
    QString targetLanguage;
    QString audioSource;
    qint64 revision = 0;
    QString contentHash;
    qint64 canonicalBytes = 0;
    std::optional<QString> deletedAt;
    QString updatedAt;
    // The only field that changes in a value the client holds (course assignment).
    std::optional<QString> courseId;

    bool operator==(const CloudRecordMetadata &) const = default;

    // Throws StrictJsonError for a missing required key or a value of the wrong type.
    static CloudRecordMetadata fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;

    // The record shown in the records list for this cloud record. Throws
    // LessonRecordStoreError::invalidRecord when neither localID nor cloudId gives an identifier,
    // or when startedAt does not read.
    LessonRecord lesson(const std::optional<QString> &owner,
                        const std::optional<CloudContent> &content,
                        const std::optional<QUuid> &localID) const;
};

} // namespace tarvex
