#pragma once

#include "support/DrainMainExecutor.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"

#include "audio/AudioInputController.h"
#include "audio/NativeAudioPermissions.h"
#include "audio/SoundServerAccess.h"
#include "lesson/AppPreferences.h"
#include "lesson/LiveCaptionSource.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"
#include "views/settings/SettingsViewModel.h"

#include <QStringList>

#include <memory>

namespace tarvex {

const AudioInputDevice deskMicrophone{"desk-uid", "Desk microphone"};
const AudioInputDevice headsetMicrophone{"headset-uid", "USB headset"};

// A lesson whose phase the test sets.
class SettableLesson final : public LiveCaptionSource
{
    Q_OBJECT
public:
    SessionPhase phase() const override { return m_phase; }
    std::optional<QUuid> sessionID() const override { return std::nullopt; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }

    void setPhase(SessionPhase phase)
    {
        m_phase = phase;
        emit phaseChanged();
    }

private:
    SessionPhase m_phase = SessionPhase::ready;
};

// A sound server that lets everyone in.
struct OpenSoundServer final : SoundServerAccess
{
    bool acceptsClient() override { return true; }
    bool canRecordDefaultOutput() override { return true; }
};

// The settings screen's model over real preferences, a real audio input controller on fake
// capture back ends and device list, and a permissions object that records what it would start
// instead of starting it.
struct SettingsFixture
{
    explicit SettingsFixture(std::vector<AudioInputDevice> devices = {deskMicrophone,
                                                                      headsetMicrophone},
                             std::optional<QString> defaultInput = deskMicrophone.uid)
    {
        catalog.list = std::move(devices);
        catalog.defaultInput = std::move(defaultInput);
        audio = std::make_unique<AudioInputController>(
            catalog, captures.factory(), [this] { return lessonActive; }, 60, clock);
        model = std::make_unique<SettingsViewModel>(preferences, session, *audio, permissions);
    }
    // Leaves nothing waiting: every prompt is answered and the input released.
    ~SettingsFixture()
    {
        model.reset();
        for (const auto &capture : captures.made()) {
            capture->stopping.hold(false);
            while (capture->permission.answer() || capture->stopping.answer()) { }
        }
        spawn(mainExecutor(), [this] { return audio->shutdown(); });
        drainMainExecutor();
        audio.reset();
        for (const auto &capture : captures.made()) {
            while (capture->permission.answer() || capture->starting.answer()) { }
            capture->endStream();
        }
        drainMainExecutor();
    }

    FakeAudioCapture &backend() const { return captures.last(); }

    // Starts the input test from the screen and lets it run as far as it can.
    void startTest()
    {
        model->pressTestButton();
        drainMainExecutor();
    }

    // Lets a held stop of the latest back end finish (the controller stops a back end twice).
    void releaseStop()
    {
        backend().stopping.hold(false);
        while (backend().stopping.answer()) { }
        drainMainExecutor();
    }

    // Delivers frames at `level` once the meter's publication interval has passed.
    void feed(float level)
    {
        clock.advance(0.11);
        backend().pushFrames(1, level);
        drainMainExecutor();
    }

    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    SettableLesson session;
    FakeDeviceCatalog catalog;
    FakeCaptureFactory captures;
    ManualClock clock;
    bool lessonActive = false;
    std::unique_ptr<AudioInputController> audio;
    QList<QStringList> launched;
    NativeAudioPermissions permissions{
        store, std::make_shared<OpenSoundServer>(),
        [this](const QString &program, const QStringList &arguments) {
            launched.append(QStringList{program} + arguments);
            return true;
        },
        [](const QString &program) { return QStringLiteral("/usr/bin/") + program; }};
    std::unique_ptr<SettingsViewModel> model;
};

} // namespace tarvex
