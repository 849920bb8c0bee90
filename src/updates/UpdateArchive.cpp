#include "updates/UpdateArchive.h"

#include "updates/UpdateFailure.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace tarvex {

const QString UpdateArchive::versionFileName = QStringLiteral("VERSION");

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

[[noreturn]] void rejectArchive()
{
    throw UpdateFailure(UpdateFailure::archiveInvalid);
}

// An entry's path relative to the build's top, or a rejection when it is absolute, climbs with
// "..", or names the top itself (".", "./", "././."): written there, an entry would replace the
// folder everything else is checked against.
QString relativePath(const char *raw)
{
    if (!raw)
        rejectArchive();
    const QString path = QString::fromUtf8(raw);
    if (path.startsWith(QLatin1Char('/')))
        rejectArchive();
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty() || parts.contains(QLatin1String("..")))
        rejectArchive();
    return parts.join(QLatin1Char('/'));
}

// A link's target, read from the folder that holds the link, must stay inside the build.
void checkLinkTarget(const QString &linkPath, const char *raw)
{
    const QString target = raw ? QString::fromUtf8(raw) : QString();
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        rejectArchive();
    const QString folder = QFileInfo(linkPath).path();
    const QString resolved = QDir::cleanPath(folder + QLatin1Char('/') + target);
    if (resolved == QLatin1String("..") || resolved.startsWith(QLatin1String("../")))
        rejectArchive();
}

void extract(const QString &archivePath, const QString &destination,
             const std::function<void(double)> &progress)
{
    const ReadArchive in(archive_read_new(), &archive_read_free);
    const WriteArchive out(archive_write_disk_new(), &archive_write_free);
    if (!in || !out)
        rejectArchive();
    archive_read_support_format_tar(in.get());
    archive_read_support_filter_all(in.get());
    // Entries get the destination put in front of them after the checks above, so the absolute
    // path rule is applied there; libarchive's own checks still refuse ".." and any path that
    // passes through a link, and permissions are kept without set-id bits or ownership.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const qint64 total = std::max<qint64>(QFileInfo(archivePath).size(), 1);
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(),
                                   64 * 1024) != ARCHIVE_OK)
        rejectArchive();

    archive_entry *entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            rejectArchive();
        const QString path = relativePath(archive_entry_pathname(entry));
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const QString target = relativePath(hardlink);
            archive_entry_set_hardlink(
                entry, QFile::encodeName(destination + QLatin1Char('/') + target).constData());
        } else {
            switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
            case AE_IFDIR:
                break;
            case AE_IFLNK:
                checkLinkTarget(path, archive_entry_symlink(entry));
                break;
            default:
                rejectArchive();
            }
        }
        archive_entry_set_pathname(
            entry, QFile::encodeName(destination + QLatin1Char('/') + path).constData());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            rejectArchive();
        if (archive_entry_size(entry) > 0) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (true) {
                const int read = archive_read_data_block(in.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK ||
                    archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    rejectArchive();
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            rejectArchive();
        if (progress)
            progress(std::min(1.0, double(archive_filter_bytes(in.get(), -1)) / double(total)));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        rejectArchive();
}

// Where a link finally leads, or nothing when it leads nowhere: a dangling link or a loop. Qt's
// canonical path of a loop is the link itself, which would look as if it stayed inside.
QString resolvedTarget(const QString &link)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(link).constData(), resolved))
        return QString();
    return QFile::decodeName(resolved);
}

// Links were checked one by one as written; a chain of them could still lead out or go round in a
// loop, so each is resolved in full once everything is in place.
void checkLinksResolveInside(const QString &destination)
{
    const QString top = QFileInfo(destination).canonicalFilePath();
    QDirIterator it(destination,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isSymLink())
            continue;
        const QString resolved = resolvedTarget(info.filePath());
        if (resolved.isEmpty() || !(resolved + QLatin1Char('/')).startsWith(top + QLatin1Char('/')))
            rejectArchive();
    }
}

// Gives the owner full access to a folder and every folder below it that is not a link, so that
// what a refused archive made read-only can be removed.
void openForOwner(const QString &folder)
{
    QFile::setPermissions(folder, QFileInfo(folder).permissions() | QFileDevice::ReadOwner |
                                      QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileInfoList inside =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : inside)
        if (!entry.isSymLink())
            openForOwner(entry.filePath());
}

// Removes what a refused archive left, never following a link: a link in the folder's place goes
// as a link, and QDir removes the links inside as links.
void removeUnpacked(const QString &destination)
{
    const QFileInfo top(destination);
    if (top.isSymLink() || !top.isDir()) {
        QFile::remove(destination);
        return;
    }
    openForOwner(destination);
    QDir(destination).removeRecursively();
}

void checkBuild(const QString &destination, const QString &expectedVersion,
                const QString &executable)
{
    const QFileInfo versionFile(destination + QLatin1Char('/') + UpdateArchive::versionFileName);
    if (versionFile.isSymLink() || !versionFile.isFile() || versionFile.size() > 256)
        throw UpdateFailure(UpdateFailure::versionMismatch);
    QFile file(versionFile.filePath());
    if (!file.open(QIODevice::ReadOnly))
        rejectArchive();
    if (QString::fromUtf8(file.readAll()).trimmed() != expectedVersion)
        throw UpdateFailure(UpdateFailure::versionMismatch);
    const QFileInfo program(destination + QLatin1Char('/') + executable);
    if (program.isSymLink() || !program.isFile() || !program.isExecutable())
        rejectArchive();
}

} // namespace

void UpdateArchive::unpack(const QString &archivePath, const QString &destination,
                           const QString &expectedVersion, const QString &executable,
                           const std::function<void(double)> &progress)
{
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink() ||
        !QDir().mkpath(destination))
        throw UpdateFailure(UpdateFailure::archiveInvalid);
    try {
        // libarchive refuses every path through a link, the folders above the build included, so
        // entries are written below the folder's resolved path.
        const QString resolved = QFileInfo(destination).canonicalFilePath();
        if (resolved.isEmpty())
            rejectArchive();
        extract(archivePath, resolved, progress);
        checkLinksResolveInside(resolved);
        checkBuild(resolved, expectedVersion, executable);
    } catch (...) {
        removeUnpacked(destination);
        throw;
    }
}

} // namespace tarvex
