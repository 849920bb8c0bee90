#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tarvex {

// The classroom on the service this computer works on, and what it still has to tell the
// service of it. Absent fields mean no classroom is held.
struct BoundClassroom
{
    // The classroom's identifier, once got, created or adopted.
    std::optional<QString> id;
    // The account generation it was bound under; work for another account leaves it alone.
    std::optional<quint64> accountGeneration;
    // Set when a restoration adopted it (rather than a lesson's opening).
    std::optional<QString> restoredID;
    // The pause or finish still to be delivered to it.
    std::optional<QString> pendingIntent;

    bool operator==(const BoundClassroom &) const = default;
};

} // namespace tarvex
