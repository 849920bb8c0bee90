#pragma once

#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordSummary.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarvex {

// The records of this computer seen through the owner's cloud synchronisation state: which cloud
// copy stands for a record, the cloud's title and course on the records it lists, and entries for
// the copies no local record stands for. Reads the state it is given; changes nothing.
class RecordCloudMerge
{
public:
    // `owner` is the signed-in user's identifier; without one the records are shown as stored.
    RecordCloudMerge(const CloudRecordState &state, std::optional<QString> owner);

    // The cloud identifier of the record's cloud copy, bound or by convention, or none.
    std::optional<QString> cloudID(const LessonRecord &record) const;
    // Whether the record stands for a cloud copy the service lists, live or deleted.
    bool listedCloudCopy(const LessonRecord &record) const;
    // Merges the cloud entries into the store's rows (searched for `loadedQuery`) and returns the
    // list to show for `query`, newest first.
    QList<LessonRecordSummary> merged(QList<LessonRecordSummary> rows, const QString &loadedQuery,
                                      const QString &query) const;
    // The record with `id` as the list shows it, whole: the stored record with the cloud's title
    // and course, or the cloud entry; none when neither exists.
    std::optional<LessonRecord> record(const QUuid &id, std::optional<LessonRecord> stored) const;

private:
    // Gives the local records the cloud's title and course where a live cloud copy matches, and
    // returns the entries of cloud copies no local record stands for.
    QList<LessonRecord> applyCloud(const QList<LessonRecord *> &locals) const;

    const CloudRecordState &m_state;
    std::optional<QString> m_owner;
};

} // namespace tarvex
