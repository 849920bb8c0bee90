/*
 * Makes the captions and lesson records that the record store tests save and read back. A record
 * starts as a running lesson without captions, and the finished form is built on top of it by
 * adding an end, a status and one caption. Each record gets a random id, so several can live in
 * one store.
 */
#pragma once

#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "lesson/CaptionSegment.h"
#include "lesson/LessonRecord.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/Task.h"

#include <QUuid>

#include <utility>

namespace tarvex {

// A confirmed caption as the lesson saves it: both sides final, prefixes equal to the texts.
inline CaptionSegment confirmedSegment(const QString &id, qint64 order, const QString &source,
                                       const QString &translation = {}, qint64 revision = 0)
{
    CaptionSegment segment;
    segment.id = id;
    segment.order = order;
    // The timestamp follows the order: caption 3 is stamped 3.0, so captions numbered in sequence
    // are also in time order.
    segment.timestamp = double(order);
    segment.source = source;
    segment.sourceConfirmed = true;
    segment.sourceRevision = revision;
    segment.sourceConfirmedPrefix = source;
    // Without a translation, its text, flag, revision and prefix keep their defaults, so the
    // caption does not claim a confirmed translation that has no text.
    if (!translation.isEmpty()) {
        segment.translation = translation;
        segment.translationConfirmed = true;
        segment.translationRevision = revision;
        segment.translationConfirmedPrefix = translation;
    }
    return segment;
}

inline LessonRecord lessonRecord(const QString &title = QStringLiteral("Lesson"),
                                 std::optional<QString> owner = std::nullopt,
                                 double startedAt = 700000000)
{
    LessonRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    record.startedAt = Date{startedAt};
    record.duration = 0;
    record.status = LessonRecordStatus::recording;
    record.ownerUserID = std::move(owner);
    record.configuration.microphone = MicrophoneSelection::systemDefault();
    return record;
}

// A lesson kept on this computer after it ended: a minute long, its text kept, with one
// bilingual line.
inline LessonRecord finishedRecord(const QString &title, std::optional<QString> owner,
                                   double startedAt = 700000000)
{
    LessonRecord record = lessonRecord(title, std::move(owner), startedAt);
    record.status = LessonRecordStatus::completed;
    record.duration = 60;
    // Counted from the start, so 700000000 ends at 700000060; this has to agree with the duration
    // of 60.
    record.endedAt = record.startedAt.addingSeconds(60);
    record.configuration.saveText = true;
    record.segments = {
        confirmedSegment(QStringLiteral("s1"), 0, QStringLiteral("Force"), QStringLiteral("力"))};
    return record;
}

} // namespace tarvex
