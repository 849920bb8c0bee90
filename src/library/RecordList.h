#pragma once

#include "lesson/LessonRecordSummary.h"
#include "library/RecordCloudMerge.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace tarvex {

class LessonRecordStoring;

// The searchable records list: the store's rows for the current query, merged with the entries
// of cloud copies that are not held here. One load runs at a time; a new one, or clear(), drops
// the former without letting it touch the list. Main thread only; no operation throws.
class RecordList : public QObject
{
    Q_OBJECT

public:
    // `merge` gives the records seen through the current cloud state and owner.
    RecordList(std::shared_ptr<LessonRecordStoring> store, std::function<RecordCloudMerge()> merge,
               QObject *parent = nullptr);

    const QList<LessonRecordSummary> &rows() const { return m_rows; }
    const QString &query() const { return m_query; }
    // Stores the text only; refresh() reads the list for it.
    void setQuery(const QString &query);
    bool loading() const { return m_loading; }

    // Reads the list again for the current query; ends with loaded().
    void refresh();
    // Forgets the rows and drops the running load.
    void clear();

signals:
    void changed();
    // A load has ended and is still the current one: `ok` false when the store failed.
    void loaded(bool ok);

private:
    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &RecordList::changed);
    }

    const std::shared_ptr<LessonRecordStoring> m_store;
    const std::function<RecordCloudMerge()> m_merge;
    QList<LessonRecordSummary> m_rows;
    QString m_query;
    bool m_loading = true;
    // Advanced by each load: a load that a newer one or clear() has replaced is dropped.
    AsyncScope m_loads;
};

} // namespace tarvex
