/*
 * Reads and writes the service's reply on what an account may store and how much it already uses.
 * The outer object delegates its nested "limits" object to Limits in both directions, so each
 * level handles only its own keys. Numbers pass through as received, and applying them is left to
 * the code that holds the value.
 */
#include "cloud/CloudRecordCapabilities.h"

#include "support/StrictJson.h"

namespace tarvex {

CloudRecordCapabilities::Limits
CloudRecordCapabilities::Limits::fromJson(const JsonObjectReader &json)
{
    Limits limits;
    limits.snapshotBytes = json.integer(QStringLiteral("snapshotBytes"));
    limits.storageBytes = json.integer(QStringLiteral("storageBytes"));
    limits.activeRecords = json.integer(QStringLiteral("activeRecords"));
    limits.metadataRecords = json.integer(QStringLiteral("metadataRecords"));
    limits.pageSize = json.integer(QStringLiteral("pageSize"));
    limits.maxPageSize = json.integer(QStringLiteral("maxPageSize"));
    return limits;
}

QJsonObject CloudRecordCapabilities::Limits::toJson() const
{
    return QJsonObject{
        {QStringLiteral("snapshotBytes"), snapshotBytes},
        {QStringLiteral("storageBytes"), storageBytes},
        {QStringLiteral("activeRecords"), activeRecords},
        {QStringLiteral("metadataRecords"), metadataRecords},
        {QStringLiteral("pageSize"), pageSize},
        {QStringLiteral("maxPageSize"), maxPageSize},
    };
}

CloudRecordCapabilities CloudRecordCapabilities::fromJson(const JsonObjectReader &json)
{
    CloudRecordCapabilities capabilities;
    capabilities.enabled = json.boolean(QStringLiteral("enabled"));
    // The nested object is required: without a readable "limits" the whole read fails instead of
    // going on with limits of 0.
    capabilities.limits = Limits::fromJson(json.object(QStringLiteral("limits")));
    capabilities.usedBytes = json.integer(QStringLiteral("usedBytes"));
    // Read as its own number, not computed as storageBytes minus usedBytes, so the service's
    // figure stands even where the two differ.
    capabilities.remainingBytes = json.integer(QStringLiteral("remainingBytes"));
    capabilities.activeCount = json.integer(QStringLiteral("activeCount"));
    capabilities.metadataCount = json.integer(QStringLiteral("metadataCount"));
    return capabilities;
}

QJsonObject CloudRecordCapabilities::toJson() const
{
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("limits"), limits.toJson()},
        {QStringLiteral("usedBytes"), usedBytes},
        {QStringLiteral("remainingBytes"), remainingBytes},
        {QStringLiteral("activeCount"), activeCount},
        {QStringLiteral("metadataCount"), metadataCount},
    };
}

} // namespace tarvex
