#pragma once

#include <QString>

#include <functional>

namespace tarvex {

// Unpacks a verified update archive (tar, optionally compressed) into a new folder.
//
// The archive's entries are the build's files relative to its top. A build names its comparable
// version in the text file "VERSION" at its top. Nothing is written outside the folder: each entry
// is judged before it is written, and an absolute path, a ".." component, an entry naming the
// folder itself ("."), a path or a link target longer than `maximumPathLength`, a path through a
// link, a link leading outside the folder, going round in a loop, through more links than the
// system follows or nowhere, a hard link to anything but a file or carrying data of its own, and
// any entry other than a file, a folder or a link reject the archive. Every folder unpacked is open
// to its owner (read, write, search), whatever mode the archive gives it.
class UpdateArchive
{
public:
    static const QString versionFileName;
    // The longest entry path or link target read, in bytes: far more than any build needs, and
    // with the folder in front, still short of the system's PATH_MAX.
    static constexpr qsizetype maximumPathLength = 1024;

    // Creates `destination` (which must not exist) and unpacks the archive into it. The build's
    // VERSION must read `expectedVersion` and `executable` (relative to the top) must be a file.
    // `progress` receives the fraction read so far, on the calling thread. Throws
    // UpdateFailure(archiveInvalid or versionMismatch) and then leaves no folder behind, however
    // deep, removing links as links without touching what they point to.
    static void unpack(const QString &archivePath, const QString &destination,
                       const QString &expectedVersion, const QString &executable,
                       const std::function<void(double)> &progress);
};

} // namespace tarvex
