/*
 * Keeps the record shown in detail together with a lookup controller made for that record, and
 * replaces both in one step. Reads run as jobs that carry a stamp of m_wanted; the stamp is tested
 * after the store has answered, so a superseded read ends without calling m_shown, whether it
 * succeeded or failed.
 */
#include "library/RecordSelection.h"

#include "lesson/LessonRecordStoring.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"

#include <utility>

namespace tarvex {

RecordSelection::RecordSelection(std::shared_ptr<LessonRecordStoring> store,
                                 LiveCaptionSource &session, Clock &clock, Shown shown,
                                 QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_session(session), m_clock(clock),
      m_shown(std::move(shown)), m_reads(mainExecutor()), m_wanted(mainExecutor())
{ }

void RecordSelection::set(std::optional<LessonRecord> record)
{
    const QPointer<WordLookupController> former = m_lookup;
    if (former)
        former->close();
    m_record = std::move(record);
    m_lookup =
        m_record ? new WordLookupController(m_session, false, *m_record, m_clock, this) : nullptr;
    emit changed();
    // Deleted through the event loop and after changed(), so that listeners can move to the new
    // controller while the old pointer is still valid.
    if (former)
        former->deleteLater();
}

void RecordSelection::supersede()
{
    m_wanted.advance();
}

void RecordSelection::read(QUuid id, Read read)
{
    // Taken before the job is spawned, so that a supersede() at any time after this call counts
    // against the read.
    const AsyncScope::Stamp wanted = m_wanted.stamp();
    // The job holds the store: its work may outlast the selection.
    m_reads.spawn([this, store = m_store, wanted, id, read]() -> Task<void> {
        Task<std::optional<LessonRecord>> reading = store->record(id);
        // A failure is reported while this selection is still the current one.
        Outcome<std::optional<LessonRecord>> stored = co_await attempt(std::move(reading));
        if (!co_await wanted.stillWanted())
            co_return;
        if (stored.failed())
            m_shown(id, std::nullopt, true, read);
        else
            m_shown(id, std::move(stored.value()), false, read);
    });
}

} // namespace tarvex
