/*
 * Checks the value types that audio capture passes around: frames compare by content, and failures
 * and test phases survive a trip through their stored text. The loops walk the case lists that the
 * types publish, so a case added there is tried without a new test, but the fixed counts and names
 * must then be updated. The tests share no state.
 */
#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"
#include "audio/AudioTestPhase.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace tarvex;

class TestAudioTypes : public QObject {
    Q_OBJECT

private slots:
    void framesCompareEveryField()
    {
        const AudioPCMFrame frame{QByteArray(640, '\1'), 320, 7, 0.25f, 0.5f, 2};
        AudioPCMFrame otherSequence = frame;
        otherSequence.sequence = 8;
        AudioPCMFrame otherDrops = frame;
        otherDrops.droppedBuffers = 3;
        // Writing through the index detaches the shared byte array, so the last byte changes in
        // this copy and frame keeps its own.
        AudioPCMFrame otherBytes = frame;
        otherBytes.bytes[639] = '\2';
        QCOMPARE(frame, AudioPCMFrame(frame));
        QVERIFY(frame != otherSequence);
        QVERIFY(frame != otherDrops);
        QVERIFY(frame != otherBytes);

        // NaN is unequal to itself, so the levels must be compared as floats; comparing raw memory
        // would call these two equal.
        AudioPCMFrame notANumber = frame;
        notANumber.rms = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(!(notANumber == notANumber));
        QVERIFY(!(notANumber == frame));
    }

    void everyFailureHasItsOwnKeyAndStoredForm()
    {
        QSet<QString> keys;
        QSet<QString> stored;
        for (AudioInputFailure::Case failureCase : AudioInputFailure::allCases) {
            const AudioInputFailure failure(failureCase);
            QVERIFY(!failure.message().isEmpty());
            keys.insert(failure.message());
            stored.insert(failure.storedString());
            QCOMPARE(AudioInputFailure::fromStoredString(failure.storedString()), failure);
        }
        // Two cases with the same text would fold into one set entry and leave fewer than ten.
        QCOMPARE(keys.size(), 10);
        QCOMPARE(stored.size(), 10);
        QCOMPARE(AudioInputFailure(AudioInputFailure::deviceUnavailable).message(),
                 QStringLiteral("所选麦克风不可用。请连接设备或重新选择。"));
        QCOMPARE(AudioInputFailure(AudioInputFailure::sleep).storedString(), QStringLiteral("sleep"));
        // Lookup is case-sensitive, and an unknown word gives no failure at all instead of a
        // default one.
        QCOMPARE(AudioInputFailure::fromStoredString(QStringLiteral("DeviceUnavailable")), std::nullopt);
        QCOMPARE(AudioInputFailure::fromStoredString(QStringLiteral("none")), std::nullopt);
    }

    void failuresAreCaughtAsExceptionsAndHashed()
    {
        try {
            throw AudioInputFailure(AudioInputFailure::formatChanged);
        } catch (const std::exception& error) {
            QCOMPARE(QString::fromLatin1(error.what()), QStringLiteral("formatChanged"));
        }
        // The plain cases convert to failures; the repeated startFailed must hash and compare
        // alike for two entries to remain.
        QSet<AudioInputFailure> set{AudioInputFailure::startFailed, AudioInputFailure::startFailed,
                                    AudioInputFailure::sleep};
        QCOMPARE(set.size(), 2);
    }

    void phasesHaveStoredForms()
    {
        QStringList names;
        for (AudioTestPhase phase : allAudioTestPhases) {
            names << storedString(phase);
            QCOMPARE(audioTestPhaseFromStoredString(storedString(phase)), phase);
        }
        // Fixes the order of allAudioTestPhases as well as the spelling.
        QCOMPARE(names, QStringList({"idle", "starting", "running", "stopping"}));
        QCOMPARE(audioTestPhaseFromStoredString(QStringLiteral("Idle")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAudioTypes)
#include "tst_audiotypes.moc"
