#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace tarvex {

// A certificate authority made for one test run, and a server certificate it signed for
// 127.0.0.1. The keys are generated with the openssl command into a temporary folder that is
// removed again at once; nothing private is ever kept on disk or in the source tree.
class TestCertificateAuthority
{
public:
    // The authority of this test process, made on first use. Fails the process when openssl
    // cannot make it (a broken test environment, not a test result).
    static const TestCertificateAuthority &shared();

    QSslCertificate certificate() const { return m_certificate; }
    QSslCertificate serverCertificate() const { return m_serverCertificate; }
    QSslKey serverKey() const { return m_serverKey; }

    // What a client uses to trust exactly this authority and no other.
    QSslConfiguration clientConfiguration() const;
    // What a server on 127.0.0.1 presents.
    QSslConfiguration serverConfiguration() const;

private:
    TestCertificateAuthority();

    QSslCertificate m_certificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};

} // namespace tarvex
