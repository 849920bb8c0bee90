/*
 * Holds an account's cloud storage switch, limits and usage as plain values that can be compared
 * and converted to and from JSON.
 */
#pragma once

#include <QJsonObject>

namespace tarvex {

class JsonObjectReader;

// The account's cloud record capabilities and the service's limits.
struct CloudRecordCapabilities
{
    struct Limits
    {
        qint64 snapshotBytes = 0;
        qint64 storageBytes = 0;
        qint64 activeRecords = 0;
        qint64 metadataRecords = 0;
        qint64 pageSize = 0;
        qint64 maxPageSize = 0;

        bool operator==(const Limits &) const = default;

        static Limits fromJson(const JsonObjectReader &json);
        QJsonObject toJson() const;
    };

    // Uploads are offered only when true.
    bool enabled = false;
    // A default-constructed value has zero limits and enabled false, so before a reply is read it
    // offers no uploads.
    Limits limits;
    qint64 usedBytes = 0;
    qint64 remainingBytes = 0;
    qint64 activeCount = 0;
    qint64 metadataCount = 0;

    bool operator==(const CloudRecordCapabilities &) const = default;

    static CloudRecordCapabilities fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;
};

} // namespace tarvex
