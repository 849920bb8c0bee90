#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// One confirmed paragraph of one side of a cloud caption group.
struct CloudParagraph
{
    QString id;
    QString side;
    // Position within its group's list for that side, from 0.
    qint64 order = 0;
    QString text;
    // Milliseconds from the lesson start; set only on the source side when frozen.
    std::optional<qint64> audioStartMs;
    std::optional<qint64> audioEndMs;
    std::optional<QString> boundaryReason;

    bool operator==(const CloudParagraph &) const = default;

    // Absent optional members read from a missing key or a null.
    static CloudParagraph fromJson(const JsonObjectReader &json);
    // Writes an explicit null for each absent optional member.
    QJsonObject toJson() const;
};

} // namespace tarvex
