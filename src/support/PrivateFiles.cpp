/*
 * Creates folders and narrows permissions to the owner, for one folder, one file or a whole tree.
 * restrictTree() reports no result, so an entry whose mode cannot be changed is passed over.
 */
#include "support/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tarvex {

bool PrivateFiles::makeFolder(const QString &path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    // A folder whose mode cannot be changed is not the user's own; it still serves.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

void PrivateFiles::restrictTree(const QString &path)
{
    const QFileInfo root(path);
    // Setting permissions follows links, so symbolic links are left alone here and in the loop;
    // otherwise the mode of a target outside the tree would change.
    if (!root.isDir() || root.isSymLink())
        return;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDirIterator entries(path,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (entry.isSymLink())
            continue;
        QFile::setPermissions(entry.filePath(),
                              entry.isDir() ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            : QFile::ReadOwner | QFile::WriteOwner);
    }
}

bool PrivateFiles::restrict(const QString &path)
{
    // With no file there is nothing to keep private, so this counts as success.
    if (!QFileInfo::exists(path))
        return true;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace tarvex
