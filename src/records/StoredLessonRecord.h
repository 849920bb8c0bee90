#pragma once

#include "records/StoredCaption.h"
#include "support/Date.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarvex {

struct LessonRecord;

// One stored lesson record. Enumerations are kept as their stored strings and the microphone
// details as InputRecordMetadata JSON; the configuration's saveText and course fields and the
// cloud labels are not stored.
struct StoredLessonRecord
{
    // The store's own row identifier; 0 until the record is inserted.
    qint64 rowID = 0;
    QUuid id;
    QString title;
    Date startedAt;
    std::optional<Date> endedAt;
    double duration = 0;
    QString input;
    std::optional<QString> microphone;
    QString sourceLanguage;
    QString targetLanguage;
    QString status;
    std::optional<QString> ownerUserID;
    std::optional<QString> courseId;
    std::optional<QString> courseNameSnapshot;
    // In stored order (the order they were added).
    QList<StoredCaption> captions;

    StoredLessonRecord() = default;
    // A new row without captions: the store adds captions itself.
    explicit StoredLessonRecord(const LessonRecord &record);

    // Never fails: unknown texts and unreadable JSON fall back to defaults.
    LessonRecord value() const;
};

} // namespace tarvex
