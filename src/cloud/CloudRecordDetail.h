#pragma once

#include "cloud/CloudContent.h"
#include "cloud/CloudRecordMetadata.h"

namespace tarvex {

class JsonObjectReader;

// One cloud record with its content: the reply to a request for one record.
struct CloudRecordDetail
{
    CloudRecordMetadata record;
    CloudContent content;

    bool operator==(const CloudRecordDetail &) const = default;

    static CloudRecordDetail fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;
};

} // namespace tarvex
