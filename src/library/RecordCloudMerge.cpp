#include "library/RecordCloudMerge.h"

#include "lesson/LessonRecordStoreError.h"
#include "support/TextSearch.h"
#include "support/UuidText.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace tarvex {

RecordCloudMerge::RecordCloudMerge(const CloudRecordState &state, std::optional<QString> owner)
    : m_state(state), m_owner(std::move(owner))
{ }

std::optional<QString> RecordCloudMerge::cloudID(const LessonRecord &record) const
{
    const auto bound = m_state.bindings.constFind(UuidText::upper(record.id));
    if (bound != m_state.bindings.cend())
        return *bound;
    const QString text = UuidText::lower(record.id);
    if (m_state.metadata.contains(text))
        return text;
    return std::nullopt;
}

bool RecordCloudMerge::listedCloudCopy(const LessonRecord &record) const
{
    const std::optional<QString> cid = cloudID(record);
    return cid && m_state.metadata.contains(*cid);
}

QList<LessonRecord> RecordCloudMerge::applyCloud(const QList<LessonRecord *> &locals) const
{
    // The first local identifier bound to each cloud identifier, in the bindings' order.
    QHash<QString, QString> boundKeys;
    for (auto binding = m_state.bindings.cbegin(); binding != m_state.bindings.cend(); ++binding) {
        if (!boundKeys.contains(binding.value()))
            boundKeys.insert(binding.value(), binding.key());
    }

    // The first entry with each identifier, and with each lower-case identifier text, over the
    // local records and then the cloud entries as they are added.
    QList<LessonRecord> cloud;
    QHash<QUuid, qsizetype> byID;
    QHash<QString, qsizetype> byText;
    const auto note = [&](const LessonRecord &record, qsizetype index) {
        if (!byID.contains(record.id))
            byID.insert(record.id, index);
        const QString text = UuidText::lower(record.id);
        if (!byText.contains(text))
            byText.insert(text, index);
    };
    for (qsizetype index = 0; index < locals.size(); ++index)
        note(*locals[index], index);

    for (const CloudRecordMetadata &metadata : m_state.metadata) {
        std::optional<QUuid> localID;
        if (const auto key = boundKeys.constFind(metadata.cloudId); key != boundKeys.cend())
            localID = UuidText::parse(*key);
        qsizetype found = -1;
        if (localID)
            found = byID.value(*localID, -1);
        if (const qsizetype byCloudID = byText.value(metadata.cloudId, -1);
            byCloudID >= 0 && (found < 0 || byCloudID < found))
            found = byCloudID;
        if (found >= 0) {
            // A copy the service has deleted no longer speaks for the record: the local title
            // and course stay, so that a rename here is seen.
            if (!metadata.deletedAt) {
                LessonRecord &entry =
                    found < locals.size() ? *locals[found] : cloud[found - locals.size()];
                entry.title = metadata.title;
                entry.courseId = metadata.courseId;
            }
            continue;
        }
        const auto cached = m_state.caches.constFind(metadata.cloudId);
        const bool hasCache = cached != m_state.caches.cend();
        if (metadata.deletedAt && !hasCache)
            continue;
        try {
            LessonRecord entry = metadata.lesson(
                *m_owner, hasCache ? std::optional(*cached) : std::nullopt, localID);
            note(entry, locals.size() + cloud.size());
            cloud.append(std::move(entry));
        } catch (const LessonRecordStoreError &) {
            // Metadata that forms no record (no identifier, an unreadable start) is not listed.
        }
    }
    return cloud;
}

QList<LessonRecordSummary> RecordCloudMerge::merged(QList<LessonRecordSummary> rows,
                                                    const QString &loadedQuery,
                                                    const QString &currentQuery) const
{
    if (!m_owner)
        return rows;
    QList<LessonRecord *> locals;
    locals.reserve(rows.size());
    for (LessonRecordSummary &row : rows)
        locals.append(&row.record);
    const QList<LessonRecord> cloud = applyCloud(locals);

    // The store has searched the local records, their captions included, for the query it was
    // given. Should the query have changed since, only a title can be tested here; the screen
    // reloads after every change of the query, and that load searches the captions again.
    const QString query = currentQuery.trimmed();
    const bool searched = loadedQuery.trimmed() == query;
    QList<LessonRecordSummary> list;
    list.reserve(rows.size() + cloud.size());
    for (LessonRecordSummary &row : rows) {
        if (searched || query.isEmpty() || TextSearch::contains(row.record.title, query))
            list.append(std::move(row));
    }
    for (const LessonRecord &entry : cloud) {
        if (entry.matches(query))
            list.append(LessonRecordSummary::of(entry));
    }
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
        return a.record.startedAt > b.record.startedAt;
    });
    return list;
}

std::optional<LessonRecord> RecordCloudMerge::record(const QUuid &id,
                                                     std::optional<LessonRecord> stored) const
{
    if (!m_owner)
        return stored;
    QList<LessonRecord *> locals;
    if (stored)
        locals.append(&*stored);
    const QList<LessonRecord> cloud = applyCloud(locals);
    if (stored)
        return stored;
    for (const LessonRecord &entry : cloud) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

} // namespace tarvex
