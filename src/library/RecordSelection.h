#pragma once

#include "lesson/LessonRecord.h"
#include "lesson/WordLookupController.h"
#include "support/async/AsyncScope.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class Clock;
class LessonRecordStoring;
class LiveCaptionSource;

// The record shown in detail, read whole from the store, with a word-lookup controller of its
// own. A read hands its record on only while it is still the selection's latest: supersede()
// drops the reads under way. Main thread only; no operation throws.
class RecordSelection : public QObject
{
    Q_OBJECT

public:
    // Why a record is read: picked in the list, shown again after the list changed it, or
    // opened by identifier.
    enum class Read { select, reselect, open };
    // A read that is still wanted has ended: the record the store holds (none where it holds
    // none), or `failed`.
    using Shown = std::function<void(const QUuid &id, std::optional<LessonRecord> stored,
                                     bool failed, Read read)>;

    // `session` and `clock` feed each record's lookup controller and must outlive the selection.
    RecordSelection(std::shared_ptr<LessonRecordStoring> store, LiveCaptionSource &session,
                    Clock &clock, Shown shown, QObject *parent = nullptr);

    const std::optional<LessonRecord> &record() const { return m_record; }
    WordLookupController *lookup() const { return m_lookup.data(); }

    // Shows `record`, or none, with a new lookup controller; tells changed() once.
    void set(std::optional<LessonRecord> record);
    // The reads under way are no longer wanted.
    void supersede();
    // Reads the record with `id` whole and hands it to `shown` while still wanted.
    void read(QUuid id, Read read);

signals:
    void changed();

private:
    const std::shared_ptr<LessonRecordStoring> m_store;
    LiveCaptionSource &m_session;
    Clock &m_clock;
    const Shown m_shown;
    std::optional<LessonRecord> m_record;
    QPointer<WordLookupController> m_lookup;
    // The reads run until the selection ends; advancing m_wanted tells them their record is no
    // longer wanted, without stopping the store's work.
    AsyncScope m_reads;
    AsyncScope m_wanted;
};

} // namespace tarvex
