#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// The user's microphone choice: whatever the system names as its default input, or one device
// by its unique identifier.
class MicrophoneSelection
{
public:
    static MicrophoneSelection systemDefault();
    static MicrophoneSelection device(const QString &uid);

    bool isSystemDefault() const;
    // The device identifier of a device selection; absent for the system default.
    const std::optional<QString> &uid() const;

    bool operator==(const MicrophoneSelection &) const = default;

    // {"systemDefault": {}} or {"device": {"uid": "…"}}.
    QJsonObject toJson() const;
    // Exactly one of the members "systemDefault" and "device" must be present (others are
    // ignored), holding an object; a device's object needs a string "uid". Throws
    // StrictJsonError otherwise.
    static MicrophoneSelection fromJson(const JsonObjectReader &reader);

private:
    explicit MicrophoneSelection(std::optional<QString> uid);

    std::optional<QString> m_uid;
};

// Feeds the case's position (0 for the system default, 1 for a device), then the identifier.
size_t qHash(const MicrophoneSelection &selection, size_t seed = 0);

} // namespace tarvex
