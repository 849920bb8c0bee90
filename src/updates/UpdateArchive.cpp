#include "updates/UpdateArchive.h"

#include "updates/ArchiveTree.h"
#include "updates/FolderRemoval.h"
#include "updates/UpdateFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace tarvex {

const QString UpdateArchive::versionFileName = QStringLiteral("VERSION");

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

[[noreturn]] void rejectArchive()
{
    throw UpdateFailure(UpdateFailure::archiveInvalid);
}

// An entry's path relative to the build's top, or a rejection when it is longer than any build
// needs, absolute, climbs with "..", or names the top itself (".", "./", "././."): written there,
// an entry would replace the folder everything else is checked against.
QString relativePath(const char *raw)
{
    if (!raw || std::strlen(raw) > size_t(UpdateArchive::maximumPathLength))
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

// Judges the entry against what the archive placed before it and points it into `destination`;
// nothing of it is written before. What is written is the text judged: paths and link targets
// are set again from their decoded form, so a byte that is not UTF-8 cannot make the written name
// differ from the judged one.
void admit(archive_entry *entry, ArchiveTree &tree, const QString &destination)
{
    const QString path = relativePath(archive_entry_pathname(entry));
    if (const char *hardlink = archive_entry_hardlink(entry)) {
        // A hard link that carries data of its own would have it written over the file it names
        // (or dropped, when it names a link), and its mode given to that file or through the
        // link to what the link points at: a build has no use for either.
        const QString existing = relativePath(hardlink);
        if (archive_entry_size(entry) != 0 || !tree.placeHardLink(path, existing))
            rejectArchive();
        archive_entry_set_hardlink(
            entry, QFile::encodeName(destination + QLatin1Char('/') + existing).constData());
    } else {
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            if (!tree.placeFile(path))
                rejectArchive();
            break;
        case AE_IFDIR:
            if (!tree.placeFolder(path))
                rejectArchive();
            // Every folder stays open to its owner, whatever the archive says: one that cannot
            // be listed would hide what is in it from every later look and from the removal.
            archive_entry_set_perm(entry, archive_entry_perm(entry) | S_IRWXU);
            break;
        case AE_IFLNK: {
            const char *raw = archive_entry_symlink(entry);
            if (!raw || std::strlen(raw) > size_t(UpdateArchive::maximumPathLength))
                rejectArchive();
            const QString target = QString::fromUtf8(raw);
            if (!tree.placeLink(path, target))
                rejectArchive();
            archive_entry_set_symlink(entry, target.toUtf8().constData());
            break;
        }
        default:
            rejectArchive();
        }
    }
    archive_entry_set_pathname(
        entry, QFile::encodeName(destination + QLatin1Char('/') + path).constData());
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
    // Entries get the destination put in front of them after they are judged, so the absolute
    // path rule is applied there; libarchive's own checks still refuse ".." and any path that
    // passes through a link, and permissions are kept without set-id bits or ownership.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const qint64 total = std::max<qint64>(QFileInfo(archivePath).size(), 1);
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(),
                                   64 * 1024) != ARCHIVE_OK)
        rejectArchive();

    ArchiveTree tree;
    archive_entry *entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            rejectArchive();
        admit(entry, tree, destination);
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
    // A link read before what it names is judged again now that everything is placed: it must
    // lead somewhere inside, not out, round in a loop or nowhere.
    if (!tree.linksLeadInside())
        rejectArchive();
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
        checkBuild(resolved, expectedVersion, executable);
    } catch (...) {
        FolderRemoval::remove(destination);
        throw;
    }
}

} // namespace tarvex
