#pragma once

#include "lesson/LessonRecord.h"
#include "support/async/Task.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarvex {

class CloudRecordRunner;
class LessonRecordStoring;

// The store's part of the edits of records on this computer that also rewrite what the owner's
// stored cloud state holds of the record. Each says how it ended; the caller shows it. An edit
// is superseded, and stops without touching anything more, once the cloud runner is gone or has
// drawn a new account epoch than `revision`.
class LocalRecordEdits
{
public:
    enum class Outcome { superseded, failed, done };

    // Saves `copy` with its new course; the record's pending upload goes first, so that an
    // upload never sends the record with the course it had before.
    static Task<Outcome> assignCourse(std::shared_ptr<LessonRecordStoring> store,
                                      QPointer<CloudRecordRunner> cloud, LessonRecord copy,
                                      std::optional<QString> owner, QUuid revision);
    // Removes what this computer holds of `record`, whose cloud copy is `cloudId`; the cloud
    // copy stays.
    static Task<Outcome> remove(std::shared_ptr<LessonRecordStoring> store,
                                QPointer<CloudRecordRunner> cloud, LessonRecord record,
                                std::optional<QString> cloudId, std::optional<QString> owner,
                                QUuid revision);
};

} // namespace tarvex
