/*
 * Keeps the choice as one optional identifier whose absence means the system default, so JSON,
 * equality and hashing all turn on that single field.
 */
#include "lesson/MicrophoneSelection.h"

#include "support/StrictJson.h"

namespace tarvex {

MicrophoneSelection::MicrophoneSelection(std::optional<QString> uid) : m_uid(std::move(uid)) { }

MicrophoneSelection MicrophoneSelection::systemDefault()
{
    return MicrophoneSelection(std::nullopt);
}

MicrophoneSelection MicrophoneSelection::device(const QString &uid)
{
    // An empty uid is not turned into the default: the optional then holds an empty string, and
    // isSystemDefault() stays false.
    return MicrophoneSelection(uid);
}

bool MicrophoneSelection::isSystemDefault() const
{
    return !m_uid.has_value();
}

const std::optional<QString> &MicrophoneSelection::uid() const
{
    return m_uid;
}

QJsonObject MicrophoneSelection::toJson() const
{
    if (!m_uid)
        return QJsonObject{{QStringLiteral("systemDefault"), QJsonObject()}};
    return QJsonObject{{QStringLiteral("device"), QJsonObject{{QStringLiteral("uid"), *m_uid}}}};
}

MicrophoneSelection MicrophoneSelection::fromJson(const JsonObjectReader &reader)
{
    const QString systemDefaultKey = QStringLiteral("systemDefault");
    const QString deviceKey = QStringLiteral("device");
    const bool hasSystemDefault = reader.object().contains(systemDefaultKey);
    const bool hasDevice = reader.object().contains(deviceKey);
    // Equal flags mean both keys or neither, so one comparison refuses {} as well as an object
    // that names both cases.
    if (hasSystemDefault == hasDevice)
        throw StrictJsonError(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasSystemDefault) {
        // The case's object must be an object, but its members carry nothing.
        reader.object(systemDefaultKey);
        return systemDefault();
    }
    return device(reader.object(deviceKey).string(QStringLiteral("uid")));
}

size_t qHash(const MicrophoneSelection &selection, size_t seed)
{
    // The case number goes in first, so a device with an empty uid does not feed the same input as
    // the default.
    if (selection.isSystemDefault())
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, *selection.uid());
}

} // namespace tarvex
