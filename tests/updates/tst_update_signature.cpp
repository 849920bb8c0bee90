/*
 * Checks that UpdateSignature::verify accepts a signature only for the exact key and the exact
 * bytes it was made for. After one accepted case, each check spoils a single input, the key, the
 * message or the signature, in content or in length.
 */
#include "UpdateFixtures.h"

#include "updates/UpdateSignature.h"

#include <QTest>

using namespace tarvex;

class UpdateSignatureTest : public QObject
{
    Q_OBJECT
private slots:
    void verifiesOnlyTheSignerAndTheWholeMessage();
};

void UpdateSignatureTest::verifiesOnlyTheSignerAndTheWholeMessage()
{
    const SigningKey signer;
    const SigningKey stranger;
    const QByteArray archive = makeArchive(standInBuild(QStringLiteral("1.3.0")));
    const QByteArray signature = signer.sign(archive);

    // Without this accepted case, a verify that refused everything would pass the rest.
    QVERIFY(UpdateSignature::verify(signer.publicKey(), archive, signature));

    QVERIFY(!UpdateSignature::verify(stranger.publicKey(), archive, signature));
    QVERIFY(!UpdateSignature::verify(signer.publicKey(), archive, stranger.sign(archive)));
    QByteArray changed = archive;
    // Flips the lowest bit of the middle byte, leaving the length and all other bytes as signed.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
    QVERIFY(!UpdateSignature::verify(signer.publicKey(), changed, signature));
    QVERIFY(!UpdateSignature::verify(signer.publicKey(), archive.chopped(1), signature));
    QVERIFY(!UpdateSignature::verify(signer.publicKey(), archive + '\0', signature));
    QVERIFY(!UpdateSignature::verify(signer.publicKey().chopped(1), archive, signature));
    QVERIFY(!UpdateSignature::verify(signer.publicKey(), archive, signature.chopped(1)));
    QVERIFY(!UpdateSignature::verify(signer.publicKey(), archive, signature + 'x'));
    QVERIFY(!UpdateSignature::verify(signer.publicKey(), archive, QByteArray(64, '\0')));
}

QTEST_GUILESS_MAIN(UpdateSignatureTest)
#include "tst_update_signature.moc"
