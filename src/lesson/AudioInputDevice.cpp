/*
 * Converts an audio input snapshot to a two-member JSON object and back, and hashes it over the
 * same two fields that equality compares, so equal snapshots hash alike.
 */
#include "lesson/AudioInputDevice.h"

#include "support/StrictJson.h"

namespace tarvex {

QJsonObject AudioInputDevice::toJson() const
{
    return QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("name"), name}};
}

AudioInputDevice AudioInputDevice::fromJson(const JsonObjectReader &reader)
{
    return AudioInputDevice{reader.string(QStringLiteral("uid")),
                            reader.string(QStringLiteral("name"))};
}

size_t qHash(const AudioInputDevice &device, size_t seed)
{
    return qHashMulti(seed, device.uid, device.name);
}

} // namespace tarvex
