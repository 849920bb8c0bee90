// ctest-labels: x11 tls dbus
#include "LessonWindowFixture.h"
#include "support/FakeSecretService.h"

#include "account/SecretServiceBackend.h"
#include "account/SecretServiceTokenStore.h"
#include "audio/AudioBufferPipeline.h"

#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::signInDocuments;

namespace {

using Reply = FakeTarvexService::Reply;

// A second pair the speech peer confirms while the keyring keeps its answer.
const QString later = QStringLiteral("Chance favours the connected mind.");

// How long the keyring keeps its answer to the refresh's search, as an unlock prompt would.
constexpr int promptMs = 3000;

} // namespace

// A token refresh in a live lesson while the keyring asks the user to unlock it: the lesson, its
// audio and the main window go on, and the new token is stored once the keyring answers. The
// keyring is a Secret Service on the test's own bus, reached through libsecret as in the
// application; the audio comes from a capture thread at the speed of speech.
class KeyringDuringLessonTest : public QObject
{
    Q_OBJECT
private slots:
    void lessonGoesOnWhileTheKeyringAsks();
};

void KeyringDuringLessonTest::lessonGoesOnWhileTheKeyringAsks()
{
    FakeSecretService keyring;
    QVERIFY(keyring.isServing());
    LessonWindowFixture fixture(QStringLiteral("127.0.0.1:1"),
                                std::make_shared<SecretServiceBackend>());
    AppFixture &app = fixture.app;
    QVERIFY(fixture.open(InterfaceLanguage::english));
    // Frames that the lesson is too slow to take are lost, as from the sound server.
    app.captures.script = [](FakeAudioCapture &capture, int) {
        capture.keepNewest(AudioBufferPipeline::frameStreamBuffer);
    };
    QVERIFY(app.signIn());
    const QMap<QString, QString> refreshItem{
        {QStringLiteral("service"),
         DesktopAuthConfiguration::forOrigin(app.http.origin(), {app.http.origin()})
             ->secretService()},
        {QStringLiteral("account"), SecretServiceTokenStore::currentDeviceRefreshAccount()}};
    QCOMPARE(keyring.secret(refreshItem), refreshToken.toUtf8());

    const int pushed = 200;
    QVERIFY(app.startLesson(
        FakeSonioxPeer::Script()
            .afterFrames(2, {FakeSonioxPeer::Action::text(
                                finalPair(sentence, QStringLiteral("机缘眷顾有准备的头脑。"), 0))})
            .afterFrames(2 + pushed / 4,
                         {FakeSonioxPeer::Action::text(
                             finalPair(later, QStringLiteral("机缘眷顾有联系的头脑。"), 400))})
            .atEndOfAudio({FakeSonioxPeer::Action::text(FakeSonioxPeer::finishedReply()),
                           FakeSonioxPeer::Action::close(1000)})));
    QVERIFY(app.speak(2));
    QVERIFY(AppFixture::eventually([&] { return app.session().visibleSegments().size() == 1; }));

    // The access token is about to expire, and the window becomes active again: the account
    // refreshes its token, and the keyring keeps its answer to the refresh's search.
    app.skew = 880;
    app.http.script(
        "POST", path("refresh"),
        Reply::json(200, tokens(rotatedToken, QByteArray())
                             .replace("2030-01-01T12:15:00.250Z", "2030-01-01T13:00:00Z")));
    app.http.script("GET", path("me"), Reply::json(200, me()));
    app.http.script("GET", devicesPath, Reply::json(200, devices));
    keyring.holdSearches(promptMs);
    std::atomic<int> swapsWhileAsking{0};
    QObject::connect(
        fixture.window, &QQuickWindow::frameSwapped, fixture.window,
        [&] {
            if (keyring.heldSearches() > 0)
                ++swapsWhileAsking;
        },
        Qt::DirectConnection);
    const qint64 framesBefore = app.peer.latest().frames;
    const int searchesBefore = keyring.searches();
    app.state->retryAccount();

    // The capture thread delivers a frame every 20 ms, through the prompt and past it.
    FakeAudioCapture &capture = app.captures.last();
    std::atomic<bool> spoken{false};
    std::thread speaking([&capture, &spoken] {
        for (int frame = 0; frame < pushed; ++frame) {
            capture.pushFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        spoken = true;
    });
    const bool asked = AppFixture::eventually([&] { return keyring.heldSearches() == 1; });
    // The peer keeps receiving the lesson's audio, and the window keeps drawing, while the
    // keyring has not answered.
    const qint64 framesWhenAsked = app.peer.latest().frames;
    qint64 heardWhileAsking = 0;
    const bool answered = AppFixture::eventually([&] {
        if (keyring.heldSearches() == 0)
            return true;
        heardWhileAsking = app.peer.latest().frames - framesWhenAsked;
        return false;
    });
    // The main thread stays free while the capture thread ends.
    static_cast<void>(AppFixture::eventually([&] { return spoken.load(); }));
    speaking.join();
    QVERIFY(asked);
    QVERIFY(answered);
    QCOMPARE_GT(heardWhileAsking, 25);
    QCOMPARE_GT(swapsWhileAsking.load(), 0);
    QCOMPARE(keyring.searches(), searchesBefore + 1);

    // Every frame reached the peer, the lesson is still live with both pairs, and the rotated
    // token is in the keyring.
    QVERIFY(
        AppFixture::eventually([&] { return app.peer.latest().frames == framesBefore + pushed; }));
    QVERIFY(AppFixture::eventually(
        [&] { return keyring.secret(refreshItem) == rotatedToken.toUtf8(); }));
    QVERIFY(AppFixture::eventually([&] { return app.signedIn(); }));
    QCOMPARE(app.session().phase(), SessionPhase::live);
    QCOMPARE(app.session().visibleSegments().size(), 2);
    QCOMPARE(app.peer.latest().frames, framesBefore + pushed);
    QVERIFY(fixture.endLesson());
}

QTEST_MAIN(KeyringDuringLessonTest)
#include "tst_keyring_during_lesson.moc"
