#include "lesson/LessonRecordStoring.h"

namespace tarvex {

Task<QList<LessonRecordSummary>> LessonRecordStoring::summaries(QString query)
{
    QList<LessonRecord> whole = co_await records(std::move(query));
    QList<LessonRecordSummary> rows;
    rows.reserve(whole.size());
    for (LessonRecord &record : whole)
        rows.append(LessonRecordSummary::of(std::move(record)));
    co_return rows;
}

} // namespace tarvex
