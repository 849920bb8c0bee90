#pragma once

#include "cloud/CloudParagraph.h"

#include <QList>

namespace tarvex {

// The confirmed paragraphs of one caption group of a cloud content. The id is a pair key
// ("tarvex-pair-v1:<ms>:<caption id>"), a connection identifier taken from an older caption id,
// or "legacy".
struct CloudGroup
{
    QString id;
    qint64 order = 0;
    QList<CloudParagraph> source;
    QList<CloudParagraph> translation;

    bool operator==(const CloudGroup &) const = default;

    static CloudGroup fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;
};

} // namespace tarvex
