#include "support/JsonFileDefaultsStore.h"

#include "support/PrivateFiles.h"
#include "support/StrictJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace tarvex {

QString JsonFileDefaultsStore::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tarvex/defaults.json");
}

JsonFileDefaultsStore::JsonFileDefaultsStore(const QString &filePath) : m_filePath(filePath)
{
    load();
}

JsonFileDefaultsStore::~JsonFileDefaultsStore() = default;

void JsonFileDefaultsStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    try {
        if (file.size() > maxFileBytes || !file.open(QIODevice::ReadOnly))
            throw StrictJsonError(QStringLiteral("the defaults file cannot be read"));
        const auto values =
            DefaultsValue::membersFromJson(StrictJson::parseObject(file.readAll(), maxFileBytes));
        if (!values)
            throw StrictJsonError(
                QStringLiteral("the defaults file holds a value in an unknown form"));
        replaceValues(*values);
    } catch (const StrictJsonError &) {
        // Not the user's settings as this program writes them: move the file out of the way so
        // that nothing is lost, and start from the defaults.
        file.close();
        keepAside();
    }
}

void JsonFileDefaultsStore::keepAside()
{
    for (int attempt = 1;; ++attempt) {
        const QString target = m_filePath + QStringLiteral(".unreadable") +
                               (attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString());
        if (QFileInfo::exists(target))
            continue;
        // A file that cannot even be renamed stays where it is; the first change overwrites it.
        if (QFile::rename(m_filePath, target))
            m_keptAsidePath = target;
        return;
    }
}

void JsonFileDefaultsStore::setValue(const QString &key, const DefaultsValue &value)
{
    MemoryDefaultsStore::setValue(key, value);
    save();
}

void JsonFileDefaultsStore::remove(const QString &key)
{
    MemoryDefaultsStore::remove(key);
    save();
}

bool JsonFileDefaultsStore::writeContents(QSaveFile &file, const QByteArray &bytes)
{
    return file.write(bytes) == bytes.size();
}

void JsonFileDefaultsStore::save()
{
    PrivateFiles::makeFolder(QFileInfo(m_filePath).absolutePath());
    const QJsonObject document = DefaultsValue::membersToJson(values());
    QSaveFile file(m_filePath);
    // The user's settings are the user's own, and so is the file that replaces them.
    m_lastWriteSucceeded =
        file.open(QIODevice::WriteOnly) &&
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
        writeContents(file, QJsonDocument(document).toJson(QJsonDocument::Indented)) &&
        file.commit();
    // An uncommitted QSaveFile removes its temporary file and leaves the old file untouched.
}

} // namespace tarvex
