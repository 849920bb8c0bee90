#pragma once

#include "cloud/CloudRecordCapabilities.h"
#include "cloud/CloudRecordMetadata.h"
#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "library/CloudRecordAPI.h"
#include "support/async/Task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class LessonRecordStoring;

// What a cloud change needs beyond the owner's stored state: a client bound to the account
// generation of the start, the owner, and whether the run still speaks for the signed-in account.
struct CloudRun
{
    CloudRecordAPI api;
    QString owner;
    std::function<bool()> current;
};

// The cloud changes: each receives the owner's state as stored and returns the state to store,
// or none where nothing is to be stored (the run was superseded, or cloud records are off).
// Every change that sends a request keyed for repeats stores the key before the request.
class CloudRecordChanges
{
public:
    using Result = Task<std::optional<CloudRecordState>>;
    // Told the service's capabilities and the state as stored, before any listing; false stops
    // the synchronisation.
    using Publish = std::function<bool(const CloudRecordCapabilities &, const CloudRecordState &)>;

    // Brings the state up to date with the service's listing: the changes since the stored
    // cursor, or a full listing where there is none or the cursor has expired.
    static Result synchronise(CloudRecordState state, CloudRun run, Publish publish);
    // Uploads `record`; `asNew` after a conflict makes it a cloud record of its own, and
    // `forceNew` also gives it a new origin.
    static Result upload(std::shared_ptr<LessonRecordStoring> store, LessonRecord record,
                         bool forceNew, bool asNew, CloudRecordState state, CloudRun run);
    static Result rename(QString cloudId, QString title, qint64 revision, CloudRecordState state,
                         CloudRun run);
    // Takes the cloud's metadata of a rename conflict as it is.
    static Result adopt(CloudRecordMetadata current, CloudRecordState state);
    // Deletes the cloud copy at `revision`; `readFirst` reads the service's revision first.
    static Result remove(std::shared_ptr<LessonRecordStoring> store, QString cloudId,
                         qint64 revision, bool readFirst, CloudRecordState state, CloudRun run);
    // Fetches the copy with its captions.
    static Result download(QString cloudId, CloudRecordState state, CloudRun run);
};

} // namespace tarvex
