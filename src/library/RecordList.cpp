#include "library/RecordList.h"

#include "lesson/LessonRecordStoring.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"

#include <optional>

namespace tarvex {

RecordList::RecordList(std::shared_ptr<LessonRecordStoring> store,
                       std::function<RecordCloudMerge()> merge, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_merge(std::move(merge)), m_loads(mainExecutor())
{ }

void RecordList::setQuery(const QString &query)
{
    assign(m_query, query);
}

void RecordList::refresh()
{
    m_loads.advance();
    const QString query = m_query;
    assign(m_loading, true);
    // The job holds the store: its work may outlast the list.
    m_loads.spawn([this, store = m_store, query]() -> Task<void> {
        // Any failure of the store, an account change during the call included, is a failed
        // load, unless a newer load or an account change has superseded this one (and so
        // ended this job at its wait).
        Task<QList<LessonRecordSummary>> listing = store->summaries(query);
        Outcome<QList<LessonRecordSummary>> rows = co_await attempt(std::move(listing));
        if (rows.failed()) {
            assign(m_loading, false);
            emit loaded(false);
            co_return;
        }
        m_rows = m_merge().merged(std::move(rows.value()), query, m_query);
        assign(m_loading, false);
        emit loaded(true);
    });
}

void RecordList::clear()
{
    // The load under way ends at its wait, and no longer loads.
    m_loads.advance();
    assign(m_loading, false);
    assign(m_rows, QList<LessonRecordSummary>());
}

} // namespace tarvex
