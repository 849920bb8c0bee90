/*
 * Supplies the header and form rows from the coordinator's phase and the draft's configuration,
 * computing them on each read. Changes of phase, course directory, preferences and, once followed,
 * audio devices are merged into `changed`. A new reset revision takes another path: it goes
 * through `synchronize` to the draft, which announces the reset choices with its own signals.
 */
#include "views/lesson/StartLessonForm.h"

#include "audio/AudioInputController.h"
#include "lesson/AppPreferences.h"
#include "lesson/SessionCoordinator.h"
#include "views/lesson/StartLessonDraft.h"

namespace tarvex {

StartLessonForm::StartLessonForm(StartLessonDraft &draft, SessionCoordinator &session,
                                 QObject *parent)
    : QObject(parent), m_draft(&draft), m_session(&session)
{
    connect(&session, &SessionCoordinator::phaseChanged, this, &StartLessonForm::changed);
    // Hears only of later changes; the constructor does not synchronize, so the revision already
    // reached is covered by the screen's own call.
    connect(&session, &SessionCoordinator::resetRevisionChanged, this,
            &StartLessonForm::synchronize);
    connect(&draft, &StartLessonDraft::coursesChanged, this, &StartLessonForm::changed);
    // The rows show the configuration, which the draft builds from these preferences.
    AppPreferences &preferences = draft.preferences();
    // The interface language belongs here because both descriptions are worded in it.
    for (auto signal :
         {&AppPreferences::inputChanged, &AppPreferences::microphoneChanged,
          &AppPreferences::sourceLanguageChanged, &AppPreferences::targetLanguageChanged,
          &AppPreferences::interfaceLanguageChanged})
        connect(&preferences, signal, this, &StartLessonForm::changed);
}

// Call once per controller: each call adds another pair of connections, and a repeat would double
// the notifications.
void StartLessonForm::followDevices(AudioInputController &audio)
{
    connect(&audio, &AudioInputController::devicesChanged, this, &StartLessonForm::changed);
    connect(&audio, &AudioInputController::defaultUIDChanged, this, &StartLessonForm::changed);
}

bool StartLessonForm::showsPhase() const
{
    return m_session && m_session->phase() != SessionPhase::ready;
}

QString StartLessonForm::phaseTitle() const
{
    return m_session ? title(m_session->phase()) : QString();
}

bool StartLessonForm::enabled() const
{
    // Only `starting` locks the form; a missing coordinator does as well.
    return m_session && m_session->phase() != SessionPhase::starting;
}

QString StartLessonForm::inputSymbol() const
{
    // Anything but system audio, including a missing draft, gets the microphone symbol.
    return m_draft && m_draft->preferences().input() == LessonInput::systemAudio
               ? QStringLiteral("speaker.wave.2")
               : QStringLiteral("mic");
}

QString StartLessonForm::inputDescription() const
{
    if (!m_draft)
        return QString();
    // Describes a full configuration built on the spot, device lookup included, so the row matches
    // what a start at this moment would use.
    return m_draft->configuration().inputDescription(m_draft->preferences().interfaceLanguage());
}

QString StartLessonForm::languageDescription() const
{
    if (!m_draft)
        return QString();
    return m_draft->configuration().languageDescription(m_draft->preferences().interfaceLanguage());
}

bool StartLessonForm::hasCourses() const
{
    return m_draft && m_draft->courses();
}

double StartLessonForm::sideMargin(double width)
{
    // The bound itself takes the wide margin: 759 gives 24, 760 gives 48.
    return width < 760 ? 24 : 48;
}

void StartLessonForm::synchronize()
{
    // Repeating this is harmless, because the draft ignores a revision it has already seen.
    if (m_draft && m_session)
        m_draft->synchronizeReset(m_session->resetRevision());
}

} // namespace tarvex
