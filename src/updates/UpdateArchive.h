#pragma once

#include <QString>

#include <functional>

namespace tarvex {

// Unpacks a verified update archive (tar, optionally compressed) into a new folder.
//
// The archive's entries are the build's files relative to its top. A build names its comparable
// version in the text file "VERSION" at its top. Nothing is written outside the folder: an
// absolute path, a ".." component, an entry naming the folder itself ("."), a path through a
// link, a link pointing outside the folder or going round in a loop and any entry other than a
// file, a folder or a link reject the archive.
class UpdateArchive
{
public:
    static const QString versionFileName;

    // Creates `destination` (which must not exist) and unpacks the archive into it. The build's
    // VERSION must read `expectedVersion` and `executable` (relative to the top) must be a file.
    // `progress` receives the fraction read so far, on the calling thread. Throws
    // UpdateFailure(archiveInvalid or versionMismatch) and then leaves no folder behind, removing
    // links as links without touching what they point to.
    static void unpack(const QString &archivePath, const QString &destination,
                       const QString &expectedVersion, const QString &executable,
                       const std::function<void(double)> &progress);
};

} // namespace tarvex
