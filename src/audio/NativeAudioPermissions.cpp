/*
 * Answers whether the sound server lets this program record the microphone or the default output,
 * and opens a sound settings panel. Requests throw the refusal, while failure() returns it; both
 * ask the server anew instead of keeping its answer. The one thing remembered is that system audio
 * was requested before, kept in a member and in the settings store so that it survives a restart.
 */
#include "audio/NativeAudioPermissions.h"

#include "audio/PulseServerAccess.h"
#include "support/DefaultsStore.h"

#include <QProcess>
#include <QStandardPaths>

namespace tarvex {

NativeAudioPermissions::NativeAudioPermissions(DefaultsStore &storage,
                                               std::shared_ptr<SoundServerAccess> server,
                                               Launcher launcher, ProgramFinder findProgram)
    : m_systemPromptAttempted(storage.boolValue(systemPermissionRequestedKey).value_or(false)),
      m_storage(storage), m_server(std::move(server)), m_launcher(std::move(launcher)),
      m_findProgram(std::move(findProgram))
{ }

NativeAudioPermissions::NativeAudioPermissions(DefaultsStore &storage)
    : NativeAudioPermissions(
          storage, std::make_shared<PulseServerAccess>(),
          [](const QString &program, const QStringList &arguments) {
              // Detached, so the panel is not tied to this program's lifetime and the call does
              // not wait for it to close.
              return QProcess::startDetached(program, arguments);
          },
          [](const QString &program) { return QStandardPaths::findExecutable(program); })
{ }

// The co_return makes this a coroutine although it never waits, so a refusal thrown by either
// check reaches the caller through the awaited task.
Task<void> NativeAudioPermissions::request(LessonInput input)
{
    if (input == LessonInput::microphone)
        checkMicrophone();
    else
        requestSystemAudio();
    co_return;
}

void NativeAudioPermissions::checkMicrophone()
{
    if (!m_server->acceptsClient())
        throw AudioInputFailure(AudioInputFailure::microphonePermission);
}

void NativeAudioPermissions::requestSystemAudio()
{
    // Asked before the flag is looked at, so access granted after an earlier refusal is still
    // accepted.
    if (m_server->canRecordDefaultOutput())
        return;
    if (m_systemPromptAttempted)
        throw AudioInputFailure(AudioInputFailure::systemPermission);
    // Remembered before asking, so that the request is made once, ever.
    m_systemPromptAttempted = true;
    m_storage.setValue(systemPermissionRequestedKey, true);
    // There is no prompt to show: the request's answer is the server's.
    if (!m_server->canRecordDefaultOutput())
        throw AudioInputFailure(AudioInputFailure::systemPermission);
    if (!m_server->canRecordDefaultOutput())
        throw AudioInputFailure(AudioInputFailure::restartRequired);
}

// Neither reads nor sets the remembered request, so asking repeatedly does not use up the one
// attempt.
std::optional<AudioInputFailure> NativeAudioPermissions::failure(LessonInput input)
{
    if (input == LessonInput::microphone)
        return m_server->acceptsClient()
                   ? std::nullopt
                   : std::optional(AudioInputFailure(AudioInputFailure::microphonePermission));
    return m_server->canRecordDefaultOutput()
               ? std::nullopt
               : std::optional(AudioInputFailure(AudioInputFailure::systemPermission));
}

// The first candidate whose program is found wins. For "ubuntu:GNOME" the candidates are
// gnome-control-center with the argument "sound", then pavucontrol; with only the latter
// installed, the result is its path alone. None is returned when no program is found.
std::optional<QStringList>
NativeAudioPermissions::soundSettingsCommand(const QString &desktop,
                                             const ProgramFinder &findProgram)
{
    // The desktops' own sound panels first, then the server's own mixer on any desktop.
    const QStringList desktops = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    std::vector<QStringList> candidates;
    if (desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        candidates.push_back({QStringLiteral("gnome-control-center"), QStringLiteral("sound")});
    if (desktops.contains(QLatin1String("KDE"), Qt::CaseInsensitive))
        candidates.push_back({QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")});
    candidates.push_back({QStringLiteral("pavucontrol")});
    // Taken by value because the program name is replaced by its full path below; the arguments
    // stay as they are.
    for (QStringList command : candidates) {
        const QString path = findProgram(command.first());
        if (path.isEmpty())
            continue;
        command.first() = path;
        return command;
    }
    return std::nullopt;
}

void NativeAudioPermissions::openSettings(LessonInput)
{
    // Both inputs are settled in the same place: there are no per-application privacy panes.
    const auto command =
        soundSettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), m_findProgram);
    // For pavucontrol the argument list passed on below is empty, as its command holds just the
    // program.
    if (!command)
        return;
    // Decision: a panel that fails to start is left alone, as an unknown one would be.
    m_launcher(command->first(), command->mid(1));
}

} // namespace tarvex
