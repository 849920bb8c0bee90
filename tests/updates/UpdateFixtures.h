#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <grp.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tarvex {

// One entry of an archive made in a test: a file, a folder, a symbolic link or a hard link.
struct ArchiveEntry
{
    enum class Type { file, folder, symlink, hardlink };

    static ArchiveEntry file(QString path, QByteArray contents, int mode = 0644)
    {
        return {Type::file, std::move(path), std::move(contents), {}, mode};
    }
    static ArchiveEntry folder(QString path)
    {
        return {Type::folder, std::move(path), {}, {}, 0755};
    }
    static ArchiveEntry symlink(QString path, QString target)
    {
        return {Type::symlink, std::move(path), {}, std::move(target), 0777};
    }
    // With `contents`, a hard link that carries data of its own, as a tar header may say.
    static ArchiveEntry hardlink(QString path, QString target, QByteArray contents = {},
                                 int mode = 0644)
    {
        return {Type::hardlink, std::move(path), std::move(contents), std::move(target), mode};
    }

    Type type;
    QString path;
    QByteArray contents;
    QString target;
    int mode;
};

// A build of `version` as a release archive holds it: VERSION and a program "tarvex" that
// reports its launch, then confirms to the update helper when it is asked to (the failing build
// exits at once without a word).
inline QList<ArchiveEntry> standInBuild(const QString &version, bool comesUp = true)
{
    QByteArray script = "#!/bin/sh\n"
                        "echo " +
                        version.toUtf8() + " >> \"$(dirname \"$0\")/../../launched\"\n";
    if (comesUp)
        script += "[ -n \"$TARVEX_UPDATE_CONFIRM_FD\" ] && printf '%s' " + version.toUtf8() +
                  " >&3\nexit 0\n";
    else
        script += "exit 1\n";
    return {ArchiveEntry::file(QStringLiteral("VERSION"), version.toUtf8() + "\n"),
            ArchiveEntry::file(QStringLiteral("tarvex"), script, 0755)};
}

// A build of `version` that starts and then neither confirms nor exits: it reports its launch,
// writes its process number to "hung.pid" at the top of the installation and waits, holding the
// helper's report pipe open.
inline QList<ArchiveEntry> hangingBuild(const QString &version)
{
    const QByteArray script = "#!/bin/sh\n"
                              "top=\"$(dirname \"$0\")/../..\"\n"
                              "echo " +
                              version.toUtf8() +
                              " >> \"$top/launched\"\n"
                              "echo $$ > \"$top/hung.pid\"\n"
                              "exec sleep 600\n";
    return {ArchiveEntry::file(QStringLiteral("VERSION"), version.toUtf8() + "\n"),
            ArchiveEntry::file(QStringLiteral("tarvex"), script, 0755)};
}

// Sets the checksum of a 512-byte ustar header.
inline void sumUstarHeader(char *header)
{
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(header[i]);
    std::snprintf(header + 148, 8, "%06o", sum);
}

// Turns the entry `path` of `tar` (a file) into a hard link to `target` that keeps the file's data.
// libarchive writes no data for a hard link, and reads the data of one only in a pax archive, so
// the entry is made from a file and given a pax header of its own.
inline void makeHardLinkWithData(QByteArray &tar, const QString &path, const QString &target)
{
    constexpr qsizetype block = 512;
    for (qsizetype at = 0; at + block <= tar.size();) {
        char *header = tar.data() + at;
        if (header[0] == '\0')
            break;
        const QByteArray sizeField(header + 124, int(qstrnlen(header + 124, 12)));
        const qsizetype size = sizeField.trimmed().toLongLong(nullptr, 8);
        if (QByteArray(header, int(qstrnlen(header, 100))) != path.toUtf8()) {
            at += block + (size + block - 1) / block * block;
            continue;
        }
        const QByteArray name = target.toUtf8().left(100);
        header[156] = '1';
        std::memset(header + 157, 0, 100);
        std::memcpy(header + 157, name.constData(), size_t(name.size()));
        sumUstarHeader(header);

        // The pax header: one record, "<length> size=<size>\n", the length counting itself.
        const QByteArray field = "size=" + QByteArray::number(size) + "\n";
        QByteArray record = QByteArray::number(field.size() + 3) + ' ' + field;
        if (record.size() != field.size() + 3)
            record = QByteArray::number(field.size() + 4) + ' ' + field;
        QByteArray extended(header, block);
        std::memset(extended.data(), 0, 100);
        std::memcpy(extended.data(), "PaxHeader", 9);
        std::memset(extended.data() + 157, 0, 100);
        std::snprintf(extended.data() + 124, 12, "%011llo",
                      static_cast<unsigned long long>(record.size()));
        extended[156] = 'x';
        sumUstarHeader(extended.data());
        tar.insert(at, extended + record.leftJustified(block, '\0'));
        return;
    }
    throw std::runtime_error("no such entry in the test archive");
}

// A gzip-compressed tar archive of the entries, made with libarchive.
inline QByteArray makeArchive(const QList<ArchiveEntry> &entries)
{
    QTemporaryDir folder;
    const QString tarPath = folder.filePath(QStringLiteral("archive.tar"));
    archive *out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    if (archive_write_open_filename(out, QFile::encodeName(tarPath).constData()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the test archive");
    for (const ArchiveEntry &item : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.toUtf8().constData());
        archive_entry_set_perm(entry, item.mode);
        switch (item.type) {
        case ArchiveEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.contents.size());
            break;
        case ArchiveEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.target.toUtf8().constData());
            break;
        case ArchiveEntry::Type::hardlink:
            // One with data is written as a file and turned into a hard link below.
            archive_entry_set_filetype(entry, AE_IFREG);
            if (item.contents.isEmpty())
                archive_entry_set_hardlink(entry, item.target.toUtf8().constData());
            else
                archive_entry_set_size(entry, item.contents.size());
            break;
        }
        archive_write_header(out, entry);
        if (!item.contents.isEmpty())
            archive_write_data(out, item.contents.constData(), size_t(item.contents.size()));
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);

    QFile tarFile(tarPath);
    if (!tarFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the test archive");
    QByteArray tar = tarFile.readAll();
    for (const ArchiveEntry &item : entries) {
        if (item.type == ArchiveEntry::Type::hardlink && !item.contents.isEmpty())
            makeHardLinkWithData(tar, item.path, item.target);
    }

    // Compressed as release archives are.
    const QString path = folder.filePath(QStringLiteral("archive.tar.gz"));
    archive *gzip = archive_write_new();
    archive_write_set_format_raw(gzip);
    archive_write_add_filter_gzip(gzip);
    archive_write_set_bytes_in_last_block(gzip, 1);
    if (archive_write_open_filename(gzip, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the test archive");
    archive_entry *whole = archive_entry_new();
    archive_entry_set_pathname(whole, "archive.tar");
    archive_entry_set_filetype(whole, AE_IFREG);
    archive_entry_set_size(whole, tar.size());
    archive_write_header(gzip, whole);
    archive_write_data(gzip, tar.constData(), size_t(tar.size()));
    archive_entry_free(whole);
    archive_write_close(gzip);
    archive_write_free(gzip);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the test archive");
    return file.readAll();
}

// Runs `body` in a child process as an ordinary user and returns its exit status (-1 when it did
// not exit normally). Permissions bind an ordinary user and not root, and the tests run as root
// here and in CI: there the child drops to "nobody", after `owned` and everything below it is
// given to that user. `output` receives what the child writes to the descriptor it is handed.
inline int runAsOrdinaryUser(const QString &owned, const std::function<int(int)> &body,
                             QByteArray *output = nullptr)
{
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        if (::lchown(QFile::encodeName(owned).constData(), nobody, nobody) != 0)
            return -1;
        QDirIterator it(owned,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody) != 0)
                return -1;
        }
    }
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
                     ::setuid(nobody) != 0 || ::geteuid() != nobody))
            ::_exit(125);
        ::_exit(body(channel[1]));
    }
    ::close(channel[1]);
    char buffer[4096];
    ssize_t read = 0;
    while ((read = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        if (output)
            output->append(buffer, read);
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// An Ed25519 key pair made for one test.
class SigningKey
{
public:
    SigningKey() : m_key(nullptr, &EVP_PKEY_free)
    {
        EVP_PKEY *key = nullptr;
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
            EVP_PKEY_keygen(context.get(), &key) != 1)
            throw std::runtime_error("cannot make a signing key");
        m_key.reset(key);
    }

    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        size_t size = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()),
                                    &size);
        return raw;
    }
    QString publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(64, '\0');
        size_t size = size_t(signature.size());
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()));
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

} // namespace tarvex
