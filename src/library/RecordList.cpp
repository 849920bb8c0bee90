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
    const AsyncScope::Stamp load = m_loads.stamp();
    // The job holds the store: its work may outlast the list.
    m_loads.spawn([this, store = m_store, load, query]() -> Task<void> {
        // Any failure of the store, an account change during the call included, is a failed
        // load, unless a newer load or an account change has superseded this one.
        Task<QList<LessonRecordSummary>> listing = store->summaries(query);
        Outcome<QList<LessonRecordSummary>> rows = co_await attempt(std::move(listing));
        if (!co_await load.stillWanted())
            co_return;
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
    m_loads.advance();
    assign(m_rows, QList<LessonRecordSummary>());
}

} // namespace tarvex
