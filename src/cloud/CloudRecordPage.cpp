/*
 * Converts one page of a record listing, with its cursors, between JSON and its value form.
 * Records keep the order of the array.
 */
#include "cloud/CloudRecordPage.h"

#include "support/StrictJson.h"

#include <QJsonArray>

namespace tarvex {

CloudRecordPage CloudRecordPage::fromJson(const JsonObjectReader &json)
{
    CloudRecordPage page;
    // One record that does not read fails the whole page; nothing is skipped.
    for (const JsonObjectReader &record : json.objects(QStringLiteral("records")))
        page.records.append(CloudRecordMetadata::fromJson(record));
    // May be absent, whereas syncCursor is required on each page.
    page.nextCursor = json.optionalString(QStringLiteral("nextCursor"));
    page.syncCursor = json.string(QStringLiteral("syncCursor"));
    return page;
}

QJsonObject CloudRecordPage::toJson() const
{
    QJsonArray list;
    for (const CloudRecordMetadata &record : records)
        list.append(record.toJson());
    QJsonObject json{{QStringLiteral("records"), list}, {QStringLiteral("syncCursor"), syncCursor}};
    // Left out when absent, so a page without a next cursor has no such key at all.
    if (nextCursor)
        json.insert(QStringLiteral("nextCursor"), *nextCursor);
    return json;
}

} // namespace tarvex
