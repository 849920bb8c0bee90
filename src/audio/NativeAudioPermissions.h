#pragma once

#include "audio/AudioInputFailure.h"
#include "audio/SoundServerAccess.h"
#include "lesson/LessonInput.h"
#include "support/async/Task.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class DefaultsStore;

// Tests and requests the access that capture needs, and opens the desktop's sound settings. The
// system-audio request counts as the one-time prompt: after it, a missing access is only
// reported, and the user fixes it in the settings. Used on the main thread.
class NativeAudioPermissions
{
public:
    static inline const QString systemPermissionRequestedKey =
        QStringLiteral("tarvex.audio.systemPermissionRequested");

    // Starts a program; false when it cannot be started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
    // The full path of an installed program, empty when it is not installed.
    using ProgramFinder = std::function<QString(const QString &program)>;

    NativeAudioPermissions(DefaultsStore &storage, std::shared_ptr<SoundServerAccess> server,
                           Launcher launcher, ProgramFinder findProgram);
    // Over the session's sound server, starting programs detached.
    explicit NativeAudioPermissions(DefaultsStore &storage);

    // Returns when access is granted; throws microphonePermission, systemPermission or
    // restartRequired.
    Task<void> request(LessonInput input);
    // The failure capture would meet now, without prompting; none when access is granted.
    std::optional<AudioInputFailure> failure(LessonInput input);
    // Opens the desktop's sound settings where a known one is installed; otherwise does nothing.
    void openSettings(LessonInput input);

    bool systemPromptAttempted() const { return m_systemPromptAttempted; }

    // The sound settings of the desktop named by an XDG_CURRENT_DESKTOP value: the program and its
    // arguments, or none when no known one is installed.
    static std::optional<QStringList> soundSettingsCommand(const QString &desktop,
                                                           const ProgramFinder &findProgram);

private:
    void checkMicrophone();
    void requestSystemAudio();

    bool m_systemPromptAttempted = false;
    DefaultsStore &m_storage;
    std::shared_ptr<SoundServerAccess> m_server;
    Launcher m_launcher;
    ProgramFinder m_findProgram;
};

} // namespace tarvex
