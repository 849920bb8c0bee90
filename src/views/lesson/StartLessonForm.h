#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace tarvex {

class AudioInputController;
class SessionCoordinator;
class StartLessonDraft;

// What the start-lesson screen's header and configuration form show besides the draft's own
// choices: the phase capsule, the audio-input and caption-language rows (computed afresh from
// the draft's configuration each time they are read, so a change made in the settings shows at
// once) and whether the form may be changed. It also keeps the draft in step with the
// coordinator: every fresh lesson (a new reset revision) starts the choices anew.
class StartLessonForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")

    Q_PROPERTY(bool showsPhase READ showsPhase NOTIFY changed)
    Q_PROPERTY(QString phaseTitle READ phaseTitle NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString inputSymbol READ inputSymbol NOTIFY changed)
    Q_PROPERTY(QString inputDescription READ inputDescription NOTIFY changed)
    Q_PROPERTY(QString languageDescription READ languageDescription NOTIFY changed)
    Q_PROPERTY(bool hasCourses READ hasCourses NOTIFY changed)

public:
    // Both must outlive the form's use of them.
    StartLessonForm(StartLessonDraft &draft, SessionCoordinator &session,
                    QObject *parent = nullptr);

    // The microphone row follows the devices `audio` lists, which must outlive the form: one
    // unplugged shows as unavailable, as in the settings.
    void followDevices(AudioInputController &audio);

    // The capsule shows every phase but `ready`.
    bool showsPhase() const;
    QString phaseTitle() const;
    // The form does not respond while a start is connecting.
    bool enabled() const;
    QString inputSymbol() const;
    QString inputDescription() const;
    QString languageDescription() const;
    bool hasCourses() const;

    // The screen's side margin for its width: 24 under 760, else 48.
    Q_INVOKABLE static double sideMargin(double width);
    // Brings the draft up to the coordinator's reset revision; the screen calls it when it
    // appears, and the form itself whenever the revision changes.
    Q_INVOKABLE void synchronize();

signals:
    void changed();

private:
    QPointer<StartLessonDraft> m_draft;
    QPointer<SessionCoordinator> m_session;
};

} // namespace tarvex
