/*
 * Recognises the versioned folder layout around a running program, switches the link that selects
 * a version, and reports a successful start to the process waiting for it. locate() derives the
 * root and the program's relative path, from which the other paths are built. switchTo() needs the
 * version's folder in place beforehand. confirmLaunch() works from the environment alone and
 * answers at most once, because it removes the variable it reads.
 */
#include "updates/Installation.h"

#include "updates/UpdateFailure.h"
#include "updates/UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace tarvex {

const QString Installation::versionsFolderName = QStringLiteral("versions");
const QString Installation::currentLinkName = QStringLiteral("current");
const QString Installation::confirmationVariable = QStringLiteral("TARVEX_UPDATE_CONFIRM_FD");

Installation::Installation(QString root, QString executable)
    : m_root(std::move(root)), m_executable(std::move(executable))
{ }

Installation Installation::locate(const QString &executablePath, const QString &version)
{
    if (!UpdateVersion::parse(version))
        throw UpdateFailure(UpdateFailure::notUpdatable);
    // Resolving links turns a start through the current link into the real path below "versions";
    // the result is empty when the file does not exist.
    const QString program = QFileInfo(executablePath).canonicalFilePath();
    if (program.isEmpty())
        throw UpdateFailure(UpdateFailure::notUpdatable);
    // The program may sit deeper in its version folder (bin/tarvex); the version folder is the
    // nearest folder above it that is named after this build's version inside "versions".
    QDir folder = QFileInfo(program).dir();
    // For /opt/t/versions/1.2.0/bin/tarvex the walk tries bin, then stops at 1.2.0 because its
    // parent is "versions". The root becomes /opt/t and the executable bin/tarvex. Reaching the
    // file system root means no match.
    while (true) {
        QDir parent = folder;
        if (!parent.cdUp() || folder.isRoot())
            throw UpdateFailure(UpdateFailure::notUpdatable);
        if (folder.dirName() == version && parent.dirName() == versionsFolderName)
            break;
        folder = parent;
    }
    QDir rootFolder = folder;
    rootFolder.cdUp();
    rootFolder.cdUp();
    const Installation result(rootFolder.absolutePath(), folder.relativeFilePath(program));
    const QFileInfo current(rootFolder.filePath(currentLinkName));
    // Both sides are free of links, so plain text comparison works. A version folder that the link
    // does not select is refused too.
    if (!current.isSymLink() || current.canonicalFilePath() != folder.absolutePath())
        throw UpdateFailure(UpdateFailure::notUpdatable);
    if (!QFileInfo(result.m_root).isWritable() || !QFileInfo(result.versionsFolder()).isWritable())
        throw UpdateFailure(UpdateFailure::installationReadOnly);
    return result;
}

QString Installation::versionsFolder() const
{
    return m_root + QLatin1Char('/') + versionsFolderName;
}

QString Installation::versionFolder(const QString &version) const
{
    if (!UpdateVersion::parse(version))
        throw UpdateFailure(UpdateFailure::installFailed);
    return versionsFolder() + QLatin1Char('/') + version;
}

QString Installation::currentVersion() const
{
    const QString target = QFile::symLinkTarget(m_root + QLatin1Char('/') + currentLinkName);
    if (target.isEmpty())
        return {};
    // Only the folder holding the target is resolved and compared; the last component is returned
    // as written, without checking that it exists.
    const QFileInfo info(target);
    if (QFileInfo(info.path()).canonicalFilePath() !=
        QFileInfo(versionsFolder()).canonicalFilePath())
        return {};
    return info.fileName();
}

QString Installation::currentProgram() const
{
    return m_root + QLatin1Char('/') + currentLinkName + QLatin1Char('/') + m_executable;
}

void Installation::switchTo(const QString &version) const
{
    const QString folder = versionFolder(version);
    // isDir() follows links, so a link to a folder needs its own test.
    if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
        throw UpdateFailure(UpdateFailure::installFailed);
    const QString link = m_root + QLatin1Char('/') + currentLinkName;
    const QString fresh = link + QStringLiteral(".new-") + QString::number(::getpid());
    // symlink() fails if the name exists, so a leftover from an earlier process with the same id
    // has to go first.
    QFile::remove(fresh);
    // Relative, so the installation keeps working when its folder is moved as a whole.
    const QByteArray target = QFile::encodeName(versionsFolderName + QLatin1Char('/') + version);
    if (::symlink(target.constData(), QFile::encodeName(fresh).constData()) != 0)
        throw UpdateFailure(UpdateFailure::installFailed);
    // rename(2) replaces the old link in one step, which QFile::rename would not do.
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) != 0) {
        // The old link is still in place here; only the temporary one needs removing.
        QFile::remove(fresh);
        throw UpdateFailure(UpdateFailure::installFailed);
    }
}

void Installation::confirmLaunch(const QString &version)
{
    const QByteArray name = confirmationVariable.toLatin1();
    const QByteArray value = qgetenv(name.constData());
    if (value.isEmpty())
        return;
    // Programs this build starts must not inherit the helper's question.
    qunsetenv(name.constData());
    bool ok = false;
    const int descriptor = value.toInt(&ok);
    // Descriptors 0 to 2 are the standard streams, so "2" is ignored just like text that is no
    // number.
    if (!ok || descriptor < 3)
        return;
    const QByteArray text = version.toUtf8();
    qsizetype written = 0;
    while (written < text.size()) {
        // A write may take only part of the text: if 2 of the 5 bytes of "1.3.0" go out, the next
        // round sends the remaining 3. An interrupted call is repeated; other errors end the loop
        // without being reported.
        const ssize_t step =
            ::write(descriptor, text.constData() + written, size_t(text.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += step;
    }
    ::close(descriptor);
}

} // namespace tarvex
