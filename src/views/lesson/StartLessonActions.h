#pragma once

#include "support/async/AsyncScope.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace tarvex {

class AudioInputController;
class ClassroomService;
class SessionCoordinator;
class StartLessonDraft;

// The action area of the start-lesson screen: the start button, the action beside it and the
// notices that say why a lesson cannot start or what became of the last one. It keeps no state:
// everything is read from the coordinator, the draft and the classroom service (when there is
// one), and `changed` follows every value read. Fixed texts are given as keys; the countdown and
// the failure's spoken label come formatted in the interface language.
//
// The buttons start main-thread jobs and keep no handle to them; the coordinator and the service
// refuse overlapping calls themselves.
class StartLessonActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")

    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(QString startHelp READ startHelp NOTIFY changed)
    Q_PROPERTY(Secondary secondary READ secondary NOTIFY changed)
    Q_PROPERTY(bool serviceButtonsEnabled READ serviceButtonsEnabled NOTIFY changed)
    // The status refresh asks the service only for a signed-in account.
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY changed)

    Q_PROPERTY(QString completionNotice READ completionNotice NOTIFY changed)
    Q_PROPERTY(bool signInNotice READ signInNotice NOTIFY changed)
    Q_PROPERTY(QString controlNotice READ controlNotice NOTIFY changed)
    Q_PROPERTY(bool otherClassroomNotice READ otherClassroomNotice NOTIFY changed)
    Q_PROPERTY(bool previousClassroomNotice READ previousClassroomNotice NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(bool failureIsWait READ failureIsWait NOTIFY changed)
    Q_PROPERTY(QString failureAccessibleName READ failureAccessibleName NOTIFY changed)
    Q_PROPERTY(QString countdown READ countdown NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)

public:
    // The action beside the start button.
    enum class Secondary { none, cancel, refresh };
    Q_ENUM(Secondary)

    // `production` is the classroom service when lessons run against it (also the lesson
    // starter then), or nullptr. All given objects must outlive the actions' use of them.
    StartLessonActions(StartLessonDraft &draft, SessionCoordinator &session,
                       AudioInputController &audio, ClassroomService *production,
                       QObject *parent = nullptr);

    // Whether a start is being connected.
    bool starting() const;
    bool startEnabled() const;
    QString startLabel() const;
    QString startHelp() const;
    Secondary secondary() const;
    // The refresh and end-previous buttons act while the service's classroom query is idle.
    bool serviceButtonsEnabled() const;
    bool refreshEnabled() const { return serviceButtonsEnabled() && !signInNotice(); }

    // Each notice is empty (false) while it does not apply.
    QString completionNotice() const;
    bool signInNotice() const;
    QString controlNotice() const;
    bool otherClassroomNotice() const;
    bool previousClassroomNotice() const;
    QString failureMessage() const;
    // A wait the service imposes is shown as a wait rather than an error.
    bool failureIsWait() const;
    QString failureAccessibleName() const;
    QString countdown() const;
    QString footer() const;

    // Stops an input test, waits for the input to be free, checks the chosen course again and
    // hands the draft's configuration to the coordinator.
    Q_INVOKABLE void start();
    // Cancels a start that is still connecting.
    Q_INVOKABLE void cancel();
    // Asks the service to deliver what it still owes, then for the account's classroom.
    Q_INVOKABLE void refresh();
    // Ends this computer's earlier classroom, then asks for the account's classroom again.
    Q_INVOKABLE void endPrevious();

signals:
    void changed();

private:
    bool startsAvailable() const;
    bool courseInvalid() const;
    bool waiting() const;
    // Runs one of the service's operations, then reads the service's state again.
    void thenRestore(Task<void> (ClassroomService::*operation)());

    QPointer<StartLessonDraft> m_draft;
    QPointer<SessionCoordinator> m_session;
    QPointer<AudioInputController> m_audio;
    QPointer<ClassroomService> m_production;
    // The course directory whose changes are being followed.
    QMetaObject::Connection m_coursesConnection;
    // The starts and service requests under way: they end with the actions.
    AsyncScope m_jobs;
};

} // namespace tarvex
