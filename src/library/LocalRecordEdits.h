#pragma once

#include "lesson/LessonRecord.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarvex {

class CloudRecordRunner;
class LessonRecordStoring;

// The store's part of the edits of records on this computer, with what a course choice or a
// deletion also rewrites of the owner's stored cloud state. Each says how it ended; the caller
// shows it. An edit is superseded, and stops without touching anything more, once `epoch`, the
// cloud runner's account epoch of its start, has ended; the runner is touched only before that.
class LocalRecordEdits
{
public:
    enum class Outcome { superseded, failed, done };

    // How a rename ended, with the record as the store holds it afterwards: none where the
    // store no longer holds it.
    struct Renamed
    {
        Outcome outcome = Outcome::superseded;
        std::optional<LessonRecord> record;
    };

    // Renames the record with `id` on this computer.
    static Task<Renamed> rename(std::shared_ptr<LessonRecordStoring> store, QUuid id, QString title,
                                AsyncScope::Stamp epoch);

    // Saves `copy` with its new course; the record's pending upload goes first, so that an
    // upload never sends the record with the course it had before.
    static Task<Outcome> assignCourse(std::shared_ptr<LessonRecordStoring> store,
                                      CloudRecordRunner &cloud, LessonRecord copy,
                                      std::optional<QString> owner, AsyncScope::Stamp epoch);
    // Removes what this computer holds of `record`, whose cloud copy is `cloudId`; the cloud
    // copy stays.
    static Task<Outcome> remove(std::shared_ptr<LessonRecordStoring> store,
                                CloudRecordRunner &cloud, LessonRecord record,
                                std::optional<QString> cloudId, std::optional<QString> owner,
                                AsyncScope::Stamp epoch);
};

} // namespace tarvex
