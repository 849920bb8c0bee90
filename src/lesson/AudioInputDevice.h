#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace tarvex {

class JsonObjectReader;

// One input device as the system described it at one moment. Its identity in lists is uid, but
// two snapshots are equal only when the name is the same too, so a renamed device differs from
// its earlier snapshot.
struct AudioInputDevice
{
    QString uid;
    QString name;

    bool operator==(const AudioInputDevice &) const = default;

    // {"uid": "…", "name": "…"}.
    QJsonObject toJson() const;
    // Both members must be strings; others are ignored. Throws StrictJsonError otherwise.
    static AudioInputDevice fromJson(const JsonObjectReader &reader);
};

// Feeds the identifier, then the name.
size_t qHash(const AudioInputDevice &device, size_t seed = 0);

} // namespace tarvex
