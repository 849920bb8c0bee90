#include "TestCertificateAuthority.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace tarvex {

namespace {

[[noreturn]] void giveUp(const QString &what)
{
    std::fprintf(stderr, "TestCertificateAuthority: %s\n", qPrintable(what));
    std::abort();
}

void runOpenssl(const QDir &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder.path());
    // Merged so that the failure message includes what openssl writes to standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() also returns false when the program could not be started, so a missing
    // openssl ends here too, as does a run of more than 60 s.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        giveUp(
            QStringLiteral("openssl %1 failed: %2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll())));
    }
}

QByteArray readFile(const QDir &folder, const QString &name)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        giveUp(QStringLiteral("cannot read ") + file.fileName());
    return file.readAll();
}

} // namespace

const TestCertificateAuthority &TestCertificateAuthority::shared()
{
    // Built on first use and kept until the process ends, so openssl runs three times per test
    // program, not per test.
    static const TestCertificateAuthority authority;
    return authority;
}

TestCertificateAuthority::TestCertificateAuthority()
{
    QTemporaryDir temporary;
    if (!temporary.isValid())
        giveUp(QStringLiteral("no temporary folder"));
    const QDir folder(temporary.path());
    // The -nodes option leaves the keys unencrypted; otherwise openssl would ask for a passphrase.
    const QStringList curve{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

    runOpenssl(folder, QStringList{"req", "-x509"} + curve +
                           QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                       "/CN=Tarvex Test Authority", "-addext",
                                       "basicConstraints=critical,CA:TRUE", "-addext",
                                       "keyUsage=critical,keyCertSign,cRLSign"});
    runOpenssl(folder, QStringList{"req"} + curve +
                           QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                       "/CN=127.0.0.1"});
    QFile extensions(folder.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        giveUp(QStringLiteral("cannot write the certificate extensions"));
    // Clients that connect by address match it against the IP entry in subjectAltName, so a server
    // on another address needs its own entry here.
    extensions.write("subjectAltName=IP:127.0.0.1\n"
                     "basicConstraints=critical,CA:FALSE\n"
                     "keyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before openssl reads it.
    extensions.close();
    runOpenssl(folder,
               {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});

    m_certificate = QSslCertificate(readFile(folder, QStringLiteral("ca.pem")));
    m_serverCertificate = QSslCertificate(readFile(folder, QStringLiteral("server.pem")));
    // The algorithm must match the key type requested above; with another one the key would be
    // null.
    m_serverKey = QSslKey(readFile(folder, QStringLiteral("server.key")), QSsl::Ec);
    if (m_certificate.isNull() || m_serverCertificate.isNull() || m_serverKey.isNull())
        giveUp(QStringLiteral("openssl made unreadable certificates"));
}

QSslConfiguration TestCertificateAuthority::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities, so a client with this configuration accepts servers signed
    // by this authority and rejects those with publicly issued certificates.
    configuration.setCaCertificates({m_certificate});
    return configuration;
}

QSslConfiguration TestCertificateAuthority::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_serverCertificate);
    configuration.setPrivateKey(m_serverKey);
    // The server does not ask its clients for a certificate; clients still verify the server.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace tarvex
