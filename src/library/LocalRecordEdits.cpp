/*
 * Carries out a rename, a course choice and a deletion on the local record store and reports each
 * as done, failed or superseded. Where an owner is given, the course choice and the deletion first
 * change that owner's stored cloud state, publish it, and only then touch the record. The account
 * epoch is checked again after waits, and a lost epoch outranks a failure in the result. Nothing
 * here calls the runner's hold(), so keeping cloud runs away from these writes is up to the
 * caller.
 */
#include "library/LocalRecordEdits.h"

#include "lesson/LessonRecordStoring.h"
#include "library/CloudRecordRunner.h"
#include "support/UuidText.h"

#include <utility>

namespace tarvex {

Task<LocalRecordEdits::Renamed> LocalRecordEdits::rename(std::shared_ptr<LessonRecordStoring> store,
                                                         QUuid id, QString title,
                                                         AsyncScope::Stamp epoch)
{
    Renamed renamed{Outcome::done, std::nullopt};
    try {
        Task<void> renaming = store->rename(id, title);
        co_await std::move(renaming);
        // The record is read back so the caller gets what the store now holds. If this read
        // throws, the outcome is failed although the title has already been stored.
        Task<std::optional<LessonRecord>> reading = store->record(id);
        renamed.record = co_await std::move(reading);
    } catch (...) {
        renamed.outcome = Outcome::failed; // the store's refusal or failure is the rename's
    }
    if (!epoch.isCurrent())
        renamed.outcome = Outcome::superseded;
    co_return renamed;
}

Task<LocalRecordEdits::Outcome>
LocalRecordEdits::assignCourse(std::shared_ptr<LessonRecordStoring> store, CloudRecordRunner &cloud,
                               LessonRecord copy, std::optional<QString> owner,
                               AsyncScope::Stamp epoch)
{
    bool failed = false;
    try {
        if (owner) {
            Task<CloudRecordState> reading = cloud.storedState(*owner, epoch);
            CloudRecordState state = co_await std::move(reading);
            // Leaving here writes nothing; leaving after the save below keeps the stored state but
            // neither publishes it nor saves the record.
            if (!epoch.isCurrent())
                co_return Outcome::superseded;
            // Drops the lesson's pending upload, whose frozen copy would otherwise remain beside
            // the newly saved record.
            if (state.uploads)
                state.uploads->remove(UuidText::upper(copy.id));
            Task<void> writing = store->saveCloudState(state, *owner);
            co_await std::move(writing);
            if (!epoch.isCurrent())
                co_return Outcome::superseded;
            // Published only once stored: a failed write skips both this and the saving of the
            // record.
            cloud.publish(std::move(state));
        }
        Task<void> saving = store->save(copy);
        co_await std::move(saving);
    } catch (...) {
        failed = true; // every store failure is the course choice's
    }
    if (!epoch.isCurrent())
        co_return Outcome::superseded;
    co_return failed ? Outcome::failed : Outcome::done;
}

Task<LocalRecordEdits::Outcome>
LocalRecordEdits::remove(std::shared_ptr<LessonRecordStoring> store, CloudRecordRunner &cloud,
                         LessonRecord record, std::optional<QString> cloudId,
                         std::optional<QString> owner, AsyncScope::Stamp epoch)
{
    const std::optional<QString> &cid = cloudId;
    bool failed = false;
    try {
        if (owner) {
            // The stored state is changed, not the published one: pending uploads and deletion
            // keys live only in the store until the service confirms them. What it holds of the
            // lesson goes first: the downloaded copy, the frozen copy of a pending upload, and,
            // where no listed cloud copy stands for the record any more, its origin and binding.
            Task<CloudRecordState> loading = cloud.storedState(*owner, epoch);
            CloudRecordState state = co_await std::move(loading);
            if (!epoch.isCurrent())
                co_return Outcome::superseded;
            // Uploads, origins and bindings are keyed by this upper-case local identifier, caches
            // and metadata by the cloud one.
            const QString localKey = UuidText::upper(record.id);
            bool changed = cid && state.caches.remove(*cid) > 0;
            // Separate statements rather than one chain of ||, which would skip later removals
            // once one had succeeded.
            if (state.uploads && state.uploads->remove(localKey) > 0)
                changed = true;
            // While a cloud copy is still listed in the metadata, origin and binding stay, so the
            // copy keeps its link to this lesson.
            if (!cid || !state.metadata.contains(*cid)) {
                if (state.origins.remove(localKey) > 0)
                    changed = true;
                if (state.bindings.remove(localKey) > 0)
                    changed = true;
            }
            if (changed) {
                Task<void> saving = store->saveCloudState(state, *owner);
                co_await std::move(saving);
                if (!epoch.isCurrent())
                    co_return Outcome::superseded;
            }
            // Published even when nothing was written, since the state just loaded may differ from
            // the one published before.
            cloud.publish(std::move(state));
        }
        if (cid) {
            Task<std::optional<LessonRecord>> reading = store->record(record.id);
            const std::optional<LessonRecord> held = co_await std::move(reading);
            // A lesson with a cloud identifier may have no local record; that counts as done.
            // Without a cloud identifier, the store is asked to remove it directly.
            if (held) {
                Task<void> deleting = store->remove(record.id);
                co_await std::move(deleting);
            }
        } else {
            Task<void> deleting = store->remove(record.id);
            co_await std::move(deleting);
        }
    } catch (...) {
        failed = true; // every store failure is the deletion's
    }
    if (!epoch.isCurrent())
        co_return Outcome::superseded;
    co_return failed ? Outcome::failed : Outcome::done;
}

} // namespace tarvex
