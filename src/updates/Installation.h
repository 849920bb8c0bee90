#pragma once

#include <QString>

namespace tarvex {

// An installation that can update itself: a folder holding one folder per version and a link
// that names the one in use,
//
//   <root>/versions/1.2.0/…   <root>/versions/1.3.0/…   <root>/current -> versions/1.3.0
//
// and the application started as <root>/current/<executable>. Any other layout (a build tree, a
// system package) is not one this layer updates.
class Installation
{
public:
    static const QString versionsFolderName;
    static const QString currentLinkName;
    // The environment variable through which the update helper hands a newly started build the
    // descriptor on which it waits for the build to say it came up.
    static const QString confirmationVariable;

    // `executable` is the program's path relative to a version folder.
    Installation(QString root, QString executable);

    // The installation the running program belongs to: `executablePath` (resolved) lies in
    // <root>/versions/<version>/, and <root>/current leads to that folder. Throws
    // UpdateFailure(notUpdatable) for any other layout and (installationReadOnly) when the
    // installation's folders cannot be written.
    static Installation locate(const QString &executablePath, const QString &version);

    const QString &root() const { return m_root; }
    const QString &executable() const { return m_executable; }
    QString versionsFolder() const;
    // Throws UpdateFailure(installFailed) for text that is not a version, so that a version never
    // names a path outside the versions folder.
    QString versionFolder(const QString &version) const;
    // The version `current` names, or empty text when it names none.
    QString currentVersion() const;
    // The program as the application is started: through `current`.
    QString currentProgram() const;

    // Points `current` at the version's folder by renaming a new link over the old one, so that
    // at every moment the link names the old or the new version and is never missing. Throws
    // UpdateFailure(installFailed).
    void switchTo(const QString &version) const;

    // Tells the helper that started this build that it came up, by writing the version to the
    // descriptor named in the environment; does nothing when this build was started otherwise.
    static void confirmLaunch(const QString &version);

private:
    QString m_root;
    QString m_executable;
};

} // namespace tarvex
