#include "lesson/LessonRecordSaver.h"

#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <QLocale>

namespace tarvex {

namespace {

// The record's title: its start in the user's locale, medium date and short time. (The system's
// locale, as ICU's default is: Qt's default locale follows the interface language.)
QString recordTitle(Date startedAt)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!format)
        return QLocale::system().toString(startedAt.toDateTime().toLocalTime(),
                                          QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(startedAt.secondsSince1970() * 1000.0, text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

LessonRecordSaver::LessonRecordSaver(std::shared_ptr<LessonRecordStoring> records, WallTime wallNow,
                                     Lesson &lesson)
    : m_records(std::move(records)), m_wallNow(std::move(wallNow)), m_lesson(lesson),
      m_jobs(mainExecutor())
{ }

bool LessonRecordSaver::savesText(const std::optional<LessonConfiguration> &configuration) const
{
    return m_records && configuration && configuration->saveText;
}

bool LessonRecordSaver::canSave(const std::optional<LessonConfiguration> &configuration) const
{
    return savesText(configuration) && m_startedAt;
}

void LessonRecordSaver::beginLesson(std::optional<QString> ownerUserID)
{
    m_ownerUserID = std::move(ownerUserID);
    m_startedAt.reset();
    m_endedAt.reset();
    m_interrupted = false;
}

void LessonRecordSaver::markStarted()
{
    m_startedAt = m_wallNow();
}

void LessonRecordSaver::markEnded()
{
    m_endedAt = m_wallNow();
}

void LessonRecordSaver::markInterrupted()
{
    m_interrupted = true;
}

std::optional<LessonRecord>
LessonRecordSaver::snapshot(std::optional<ConfirmedLessonContent> content, double duration) const
{
    if (!content || !m_startedAt)
        return std::nullopt;
    LessonRecord record;
    record.id = content->sessionID;
    record.title = recordTitle(*m_startedAt);
    record.startedAt = *m_startedAt;
    record.endedAt = m_endedAt;
    record.duration = duration;
    record.configuration = content->configuration;
    if (!m_endedAt)
        record.status = LessonRecordStatus::recording;
    else
        record.status =
            m_interrupted ? LessonRecordStatus::interrupted : LessonRecordStatus::completed;
    record.segments = std::move(content->segments);
    record.ownerUserID = m_ownerUserID;
    record.courseId = content->configuration.courseId;
    record.courseNameSnapshot = content->configuration.courseNameSnapshot;
    return record;
}

void LessonRecordSaver::requestSave(const std::shared_ptr<LessonRecordSaver> &self)
{
    m_needsSave = true;
    if (m_saving)
        return; // the running save picks up the newer state when its store write returns
    m_saving = true;
    m_lesson.setIsSavingRecord(true);
    // The job holds the saver weakly until it begins: a lesson dropped before then saves nothing.
    // It also holds the guard: the save is over however the job ends.
    m_jobs.spawn([this, weak = std::weak_ptr(self), lesson = m_lesson.sessionID(),
                  saving = m_jobs.lowerOnExit([this] {
                      m_saving = false;
                      m_lesson.setIsSavingRecord(false);
                  })] { return saveTask(weak, lesson); });
}

Task<void> LessonRecordSaver::saveTask(std::weak_ptr<LessonRecordSaver> weak,
                                       std::optional<QUuid> lesson)
{
    // The lock is held to the end: it is what keeps the lesson alive until the store answers.
    const auto self = weak.lock();
    if (!self)
        co_return;
    // The save belongs to the lesson whose identity it began with; a lesson cleared or replaced
    // meanwhile is not this save's to report on.
    while (m_needsSave) {
        if (m_lesson.sessionID() != lesson)
            break;
        m_needsSave = false;
        const auto changes = m_lesson.recordChanges();
        if (!changes)
            break;
        Task<void> writing = m_records->save(changes->record);
        // Every store failure counts alike: the flag shows it, and the next request (new final
        // text, the end, or the user's retry) saves the newest state.
        const Outcome<void> stored = co_await attempt(std::move(writing));
        if (m_lesson.sessionID() != lesson)
            break;
        if (!stored.failed()) {
            m_lesson.recordChangesSaved(changes->revision);
            m_lesson.setRecordSaveFailed(false);
            if (m_endedAt && changes->record.endedAt && !m_needsSave)
                m_lesson.finalRecordSaved(changes->record.id);
        } else {
            m_lesson.setRecordSaveFailed(true);
            if (m_endedAt)
                m_lesson.finalRecordNotSaved();
        }
    }
}

} // namespace tarvex
