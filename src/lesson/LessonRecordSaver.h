#pragma once

#include "lesson/ConfirmedLessonContent.h"
#include "lesson/LessonConfiguration.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoring.h"
#include "support/Date.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

// Keeps a running lesson's record in the store: what the record says about the lesson (owner,
// start, end, whether it was interrupted, its title), and the saving itself. Requests that come
// while a write is on its way are coalesced: when the write returns, one more write stores the
// newest state, so a burst of final captions costs two writes, not one per caption.
//
// Each write carries the record with only the captions whose final text changed since the last
// write that succeeded: the store merges a record's captions by identifier and keeps the others,
// so the stored record is the same as if every write carried the whole lesson, and a write at
// the end of a three-hour lesson costs what one at its start does. A failed write's captions go
// with the next one.
//
// It lives inside its lesson, on the main thread. Its save job runs in its scope and, once
// begun, holds it through the lesson's ownership, so a save keeps the lesson alive until the
// store has answered and the lesson's final text is never lost between a request and its write.
class LessonRecordSaver
{
public:
    using WallTime = std::function<Date()>;

    // A record to write, holding the captions changed since the last stored write, and how far
    // its changes go.
    struct Changes
    {
        LessonRecord record;
        qint64 revision = 0;
    };

    // The lesson whose record is saved: it gives the record's changes as they stand and hears
    // what the saving comes to.
    class Lesson
    {
    public:
        virtual std::optional<QUuid> sessionID() const = 0;
        virtual std::optional<Changes> recordChanges() const = 0;
        // The write of the changes up to `revision` is stored.
        virtual void recordChangesSaved(qint64 revision) = 0;
        virtual void setIsSavingRecord(bool saving) = 0;
        virtual void setRecordSaveFailed(bool failed) = 0;
        // The ended lesson's final record is stored and nothing newer waits.
        virtual void finalRecordSaved(QUuid recordID) = 0;
        // A write of the ended lesson failed.
        virtual void finalRecordNotSaved() = 0;

    protected:
        ~Lesson() = default;
    };

    // records: none means no record is ever saved. wallNow: the date of the lesson's start and end.
    LessonRecordSaver(std::shared_ptr<LessonRecordStoring> records, WallTime wallNow,
                      Lesson &lesson);

    // Whether a lesson with this configuration keeps its text at all.
    bool savesText(const std::optional<LessonConfiguration> &configuration) const;
    // Whether its record can be saved now: it keeps its text and its record has begun.
    bool canSave(const std::optional<LessonConfiguration> &configuration) const;

    // A new lesson, not yet started, ended or interrupted, whose record belongs to ownerUserID.
    void beginLesson(std::optional<QString> ownerUserID);
    void markStarted();
    void markEnded();
    void markInterrupted();
    bool isInterrupted() const { return m_interrupted; }
    // The wall-clock date the current lesson started, once it has.
    const std::optional<Date> &startedAt() const { return m_startedAt; }

    // The record of the lesson with this final text and running time, as it is to be stored now.
    std::optional<LessonRecord> snapshot(std::optional<ConfirmedLessonContent> content,
                                         double duration) const;

    // Saves the lesson's record as it stands. self is this saver, owned through its lesson.
    void requestSave(const std::shared_ptr<LessonRecordSaver> &self);

private:
    Task<void> saveTask(std::weak_ptr<LessonRecordSaver> weak, std::optional<QUuid> lesson);

    const std::shared_ptr<LessonRecordStoring> m_records;
    const WallTime m_wallNow;
    Lesson &m_lesson;
    std::optional<QString> m_ownerUserID;
    std::optional<Date> m_startedAt;
    std::optional<Date> m_endedAt;
    bool m_interrupted = false;
    bool m_needsSave = false;
    bool m_saving = false;
    AsyncScope m_jobs;
};

} // namespace tarvex
