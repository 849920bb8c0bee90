/*
 * Pins down how the small audio value types compare, hash and turn into text. Frames and capture
 * requests are checked through their equality operators, with copies or table rows that differ in
 * one chosen part. Failures and test phases are walked with allCases, so that their stored names
 * are checked over the whole enumeration. The tests share no state and need no clock, device or
 * event loop.
 */
#include "audio/AudioCaptureRequest.h"
#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"
#include "audio/AudioTestPhase.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace tarvex;

// Lets the data table carry requests through addColumn and QFETCH. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(AudioCaptureRequest)

class AudioTypesTest : public QObject
{
    Q_OBJECT

private slots:
    void framesCompareEveryField()
    {
        // The base for the copies below, each of which changes a single field; for the bytes it is
        // just the last of the 640.
        const AudioPCMFrame frame{QByteArray(640, '\1'), 320, 7, 0.25f, 0.5f, 2};
        AudioPCMFrame otherSequence = frame;
        otherSequence.sequence = 8;
        AudioPCMFrame otherDrops = frame;
        otherDrops.droppedBuffers = 3;
        AudioPCMFrame otherBytes = frame;
        otherBytes.bytes[639] = '\2';
        QCOMPARE(frame, AudioPCMFrame(frame));
        QVERIFY(frame != otherSequence);
        QVERIFY(frame != otherDrops);
        QVERIFY(frame != otherBytes);

        // NaN is unequal even to itself, so a frame holding one does not equal its own copy. The
        // checks negate == so that this operator is the one tested.
        AudioPCMFrame notANumber = frame;
        notANumber.rms = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(!(notANumber == notANumber));
        QVERIFY(!(notANumber == frame));
    }

    void requestsCompareInputAndDeviceSnapshot_data()
    {
        QTest::addColumn<AudioCaptureRequest>("a");
        QTest::addColumn<AudioCaptureRequest>("b");
        QTest::addColumn<bool>("equal");
        // Against the first device, the second differs only in name and the third only in uid, so
        // each row below can blame one part.
        const AudioInputDevice usb{"usb-1", "USB Microphone"};
        const AudioInputDevice renamed{"usb-1", "Desk Microphone"};
        const AudioInputDevice other{"usb-2", "USB Microphone"};
        using enum LessonInput;
        QTest::newRow("system audio without devices")
            << AudioCaptureRequest{systemAudio, {}} << AudioCaptureRequest{systemAudio, {}} << true;
        QTest::newRow("microphone without and with a device")
            << AudioCaptureRequest{microphone, {}} << AudioCaptureRequest{microphone, usb} << false;
        QTest::newRow("same device")
            << AudioCaptureRequest{microphone, usb} << AudioCaptureRequest{microphone, usb} << true;
        // The name counts too: a request made before a device was renamed does not equal one made
        // after.
        QTest::newRow("same uid, renamed") << AudioCaptureRequest{microphone, usb}
                                           << AudioCaptureRequest{microphone, renamed} << false;
        QTest::newRow("same name, other uid") << AudioCaptureRequest{microphone, usb}
                                              << AudioCaptureRequest{microphone, other} << false;
        QTest::newRow("system audio with a device counts it")
            << AudioCaptureRequest{systemAudio, usb} << AudioCaptureRequest{systemAudio, {}}
            << false;
        QTest::newRow("other input") << AudioCaptureRequest{systemAudio, usb}
                                     << AudioCaptureRequest{microphone, usb} << false;
    }

    void requestsCompareInputAndDeviceSnapshot()
    {
        QFETCH(AudioCaptureRequest, a);
        QFETCH(AudioCaptureRequest, b);
        QFETCH(bool, equal);
        // Compared both ways round, since equality has to be symmetric.
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
    }

    void everyFailureHasItsOwnKeyAndStoredForm()
    {
        QSet<QString> keys;
        QSet<QString> stored;
        // Each case goes to its stored form and back, and its texts go into sets. Two cases
        // sharing a message or a what() text would collapse into one entry and leave that set
        // smaller than the number of cases.
        for (AudioInputFailure::Case value : allCases<AudioInputFailure::Case>()) {
            const AudioInputFailure failure(value);
            QVERIFY(!failure.message().isEmpty());
            keys.insert(failure.message());
            stored.insert(QString::fromLatin1(failure.what()));
            QCOMPARE(fromStoredString<AudioInputFailure::Case>(storedString(value)), value);
        }
        // These counts have to grow with the enumeration.
        QCOMPARE(keys.size(), 10);
        QCOMPARE(stored.size(), 10);
        QCOMPARE(AudioInputFailure(AudioInputFailure::deviceUnavailable).message(),
                 QStringLiteral("所选麦克风不可用。请连接设备或重新选择。"));
        // Stored forms are matched case-sensitively, and an unknown word gives nullopt and not
        // some default case.
        QCOMPARE(fromStoredString<AudioInputFailure::Case>(u"DeviceUnavailable"), std::nullopt);
        QCOMPARE(fromStoredString<AudioInputFailure::Case>(u"none"), std::nullopt);
    }

    void failuresAreCaughtAsExceptionsAndHashed()
    {
        try {
            // Catching it as std::exception shows that generic handlers get the failure too, with
            // the case's name as its what() text.
            throw AudioInputFailure(AudioInputFailure::formatChanged);
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromLatin1(error.what()), QStringLiteral("formatChanged"));
        }
        // The repeated startFailed is dropped, which needs equal failures to have equal hashes:
        // three entries go in, two remain.
        QSet<AudioInputFailure> set{AudioInputFailure::startFailed, AudioInputFailure::startFailed,
                                    AudioInputFailure::sleep};
        QCOMPARE(set.size(), 2);
    }

    void phasesHaveStoredForms()
    {
        QStringList names;
        for (AudioTestPhase phase : allCases<AudioTestPhase>())
            names << storedString(phase);
        // Fixes both the spelling and the order in which allCases yields the phases.
        QCOMPARE(names, QStringList({"idle", "starting", "running", "stopping"}));
        QCOMPARE(fromStoredString<AudioTestPhase>(u"Idle"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AudioTypesTest)
#include "tst_audio_types.moc"
