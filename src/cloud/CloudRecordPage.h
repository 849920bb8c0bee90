#pragma once

#include "cloud/CloudRecordMetadata.h"

#include <QList>

namespace tarvex {

class JsonObjectReader;

// One page of a full listing or of a listing of changes.
struct CloudRecordPage
{
    QList<CloudRecordMetadata> records;
    // Present when another page follows.
    std::optional<QString> nextCursor;
    QString syncCursor;

    bool operator==(const CloudRecordPage &) const = default;

    static CloudRecordPage fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;
};

} // namespace tarvex
