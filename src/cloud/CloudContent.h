#pragma once

#include "cloud/CloudGroup.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tarvex {

class JsonObjectReader;
struct CaptionSegment;
struct LessonRecord;

// The frozen, self-contained text of one finished lesson record as it travels to and from its
// cloud copy: times, duration, status, languages, audio source and every confirmed caption
// paragraph, in groups.
struct CloudContent
{
    qint64 schemaVersion = 1;
    // UTC with three fractional digits and "Z".
    QString startedAt;
    QString endedAt;
    qint64 durationMs = 0;
    QString status;
    QString sourceLanguage;
    QString targetLanguage;
    QString audioSource;
    QList<CloudGroup> groups;

    bool operator==(const CloudContent &) const = default;

    // Throws LessonRecordStoreError::invalidRecord for a record that cannot travel: still
    // recording, a duration outside 0 to 24 hours, dates that do not write and read back, an end
    // before the start, a bad pair caption receipt time or key, or languages or an audio source
    // outside the cloud format.
    static CloudContent freeze(const LessonRecord &record);

    // One compact text in a fixed member order with the format's own escaping; its UTF-8 size is
    // the upload size.
    QString canonicalJSON() const;

    // The content as caption segments for display, numbered from 0 across all groups.
    QList<CaptionSegment> segments() const;

    static CloudContent fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;
};

} // namespace tarvex
