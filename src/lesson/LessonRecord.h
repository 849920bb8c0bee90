#pragma once

#include "lesson/CaptionSegment.h"
#include "lesson/LessonConfiguration.h"
#include "lesson/LessonRecordStatus.h"
#include "support/Date.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarvex {

// One lesson as it is stored and read afterwards. Its identity in lists is `id`, the session
// identifier of the lesson that made it; equality covers every field.
struct LessonRecord
{
    QUuid id;
    QString title;
    Date startedAt;
    // Absent while the lesson is recording.
    std::optional<Date> endedAt;
    // Running lesson time, in seconds.
    double duration = 0;
    LessonConfiguration configuration;
    LessonRecordStatus status = LessonRecordStatus::recording;
    QList<CaptionSegment> segments;
    // The signed-in user who owns the record; absent for records made without an owner.
    std::optional<QString> ownerUserID;
    // Only on records built from cloud metadata: the cloud copy's language label, shown in place
    // of the configuration's.
    std::optional<QString> cloudLanguageDescription;
    // Only on records built from cloud metadata: the cloud copy's audio-source code.
    std::optional<QString> cloudAudioSource;
    std::optional<QString> courseId;
    std::optional<QString> courseNameSnapshot;

    bool operator==(const LessonRecord &) const = default;

    // The whole record as plain text, for copying: each caption in paragraph order as its
    // reading clock in brackets, the source and the translation, captions apart by a blank line.
    QString plainText() const;

    // The search test for records shown from cloud metadata: the trimmed query is contained in
    // the title or in any caption's source or translation, ignoring case and accents; an empty
    // query matches every record.
    bool matches(const QString &query) const;
};

} // namespace tarvex
