/*
 * Derives what the start area offers from the coordinator, the draft and the optional classroom
 * service, and runs its buttons. The getters compute their answer on each call; signals from those
 * sources are funnelled into the one `changed`, on which bound properties are read again. The
 * sources are held as QPointers, so the code tests them before use, and again after a suspension.
 * Starting frees the audio input before the draft's configuration goes to the coordinator, while
 * the two service buttons share `thenRestore`, which runs one operation and then reloads the
 * state.
 */
#include "views/lesson/StartLessonActions.h"

#include "audio/AudioInputController.h"
#include "classroom/ClassroomService.h"
#include "lesson/AppPreferences.h"
#include "lesson/InterfaceLanguage.h"
#include "lesson/SessionCoordinator.h"
#include "library/CourseDirectoryController.h"
#include "support/async/MainExecutor.h"
#include "views/lesson/StartLessonDraft.h"

namespace tarvex {

StartLessonActions::StartLessonActions(StartLessonDraft &draft, SessionCoordinator &session,
                                       AudioInputController &audio, ClassroomService *production,
                                       QObject *parent)
    : QObject(parent), m_draft(&draft), m_session(&session), m_audio(&audio),
      m_production(production), m_jobs(mainExecutor())
{
    connect(&session, &SessionCoordinator::phaseChanged, this, &StartLessonActions::changed);
    connect(&session, &SessionCoordinator::failureChanged, this, &StartLessonActions::changed);
    connect(&session, &SessionCoordinator::completionNoticeChanged, this,
            &StartLessonActions::changed);
    connect(&session, &SessionCoordinator::resumeWaitRemainingSecondsChanged, this,
            &StartLessonActions::changed);
    // Feeds `courseInvalid`: choosing another course can enable or block the start.
    connect(&draft, &StartLessonDraft::courseIdChanged, this, &StartLessonActions::changed);
    connect(&draft.preferences(), &AppPreferences::interfaceLanguageChanged, this,
            &StartLessonActions::changed);
    // The draft can be given another directory, so the connection to the former one is dropped
    // first. Without that, an old directory would go on triggering `changed`, and setting the same
    // one twice would notify twice. Disconnecting the empty initial connection does nothing.
    const auto followCourses = [this] {
        disconnect(m_coursesConnection);
        if (m_draft && m_draft->courses())
            m_coursesConnection = connect(m_draft->courses(), &CourseDirectoryController::changed,
                                          this, &StartLessonActions::changed);
        emit changed();
    };
    connect(&draft, &StartLessonDraft::coursesChanged, this, followCourses);
    // `coursesChanged` reports only later assignments; this call picks up a directory the draft
    // already holds.
    followCourses();
    if (production) {
        // `auto` deduces a single pointer type for the list, so a signal added here must have the
        // same signature as the others.
        for (auto signal :
             {&ClassroomService::stateChanged, &ClassroomService::controlNoticeChanged,
              &ClassroomService::restoredClassroomIDChanged, &ClassroomService::queryBusyChanged,
              &ClassroomService::isAvailableChanged})
            connect(production, signal, this, &StartLessonActions::changed);
    }
}

bool StartLessonActions::starting() const
{
    return m_session && m_session->phase() == SessionPhase::starting;
}

bool StartLessonActions::startsAvailable() const
{
    // The classroom service is the lesson starter whenever there is one; without it lessons
    // start without an account.
    return !m_production || m_production->isAvailable();
}

bool StartLessonActions::courseInvalid() const
{
    // With no draft or no directory there is nothing to judge the course by, so it does not block
    // the start.
    return m_draft && m_draft->courses() && m_draft->courses()->invalid(m_draft->courseId());
}

bool StartLessonActions::waiting() const
{
    if (!m_session)
        return false;
    const std::optional<qint64> &remaining = m_session->resumeWaitRemainingSeconds();
    // Zero counts as finished: 1 second left still blocks the start, 0 or no value does not.
    return remaining && *remaining > 0;
}

// An earlier failure is deliberately not among the conditions, since the button then serves as the
// retry.
bool StartLessonActions::startEnabled() const
{
    return m_session && !starting() && startsAvailable() && !courseInvalid() && !waiting();
}

QString StartLessonActions::startLabel() const
{
    // Tested before the failure, so a retry under way reads as connecting even if the last failure
    // is still set.
    if (starting())
        return QStringLiteral("正在连接…");
    if (m_session && m_session->failure())
        return QStringLiteral("重试开始课堂");
    return QStringLiteral("开始课堂");
}

QString StartLessonActions::startHelp() const
{
    return m_production ? QStringLiteral("开始真实双语课堂") : QString();
}

StartLessonActions::Secondary StartLessonActions::secondary() const
{
    // A start under way takes precedence: cancel is offered with or without a service, and refresh
    // only once the phase is no longer `starting`.
    if (starting())
        return Secondary::cancel;
    return m_production ? Secondary::refresh : Secondary::none;
}

bool StartLessonActions::serviceButtonsEnabled() const
{
    return m_production && !m_production->queryBusy();
}

QString StartLessonActions::completionNotice() const
{
    if (!m_session || !m_session->completionNotice())
        return QString();
    return message(*m_session->completionNotice());
}

bool StartLessonActions::signInNotice() const
{
    return m_production && !m_production->isAvailable();
}

QString StartLessonActions::controlNotice() const
{
    if (!m_production || !m_production->controlNotice())
        return QString();
    return message(*m_production->controlNotice());
}

bool StartLessonActions::otherClassroomNotice() const
{
    if (!m_production || !m_production->state())
        return false;
    const auto &classroom = m_production->state()->classroom;
    // Needs both a loaded state and a classroom in it; one owned by this side gives no notice.
    return classroom && !classroom->isOwner;
}

bool StartLessonActions::previousClassroomNotice() const
{
    return m_production && m_production->restoredClassroomID().has_value();
}

QString StartLessonActions::failureMessage() const
{
    if (!m_session || !m_session->failure())
        return QString();
    return m_session->failure()->message();
}

bool StartLessonActions::failureIsWait() const
{
    // Only classifies the failure; its text still comes from `failureMessage`.
    return m_session && m_session->failure() &&
           m_session->failure()->value() == LessonStartFailure::controlPlaneWaiting;
}

QString StartLessonActions::failureAccessibleName() const
{
    if (!m_session || !m_session->failure() || !m_draft)
        return QString();
    const InterfaceLanguage language = m_draft->preferences().interfaceLanguage();
    // The message is itself a key, so it is translated first and then placed in the translated
    // template. Both use the same language, which is read from the draft's preferences; hence the
    // draft is required here but not in `failureMessage`.
    return text(language, QStringLiteral("启动失败：%@"),
                {localized(language, m_session->failure()->message())});
}

QString StartLessonActions::countdown() const
{
    if (!m_session || !m_draft)
        return QString();
    const std::optional<qint64> &remaining = m_session->resumeWaitRemainingSeconds();
    // Uses the same bound as `waiting`, so the countdown is empty as soon as the wait stops
    // blocking the start. With 12 seconds left, 12 fills the `%d`.
    if (!remaining || *remaining < 1)
        return QString();
    return text(m_draft->preferences().interfaceLanguage(), QStringLiteral("%d 秒后可再查询"),
                {*remaining});
}

QString StartLessonActions::footer() const
{
    return m_production ? QStringLiteral("单次连接最长 2 小时 · 使用当前账户的会员额度。")
                        : QString();
}

void StartLessonActions::start()
{
    m_jobs.spawn([this]() -> Task<void> {
        if (!m_audio)
            co_return;
        // Suspends until the input has been released, so that the lesson does not compete with an
        // input test for it. The session and draft may be gone by the time this resumes, which is
        // why they are tested only afterwards.
        co_await m_audio->stopAndWait();
        // The directory can have changed while the input was being freed.
        if (!m_session || !m_draft || courseInvalid())
            co_return;
        // The configuration is built after the wait, so choices changed meanwhile are included.
        m_session->start(m_draft->configuration());
    });
}

void StartLessonActions::cancel()
{
    // The phase is not checked here; `secondary` is what limits the offer to a start under way.
    if (m_session)
        m_session->end();
}

void StartLessonActions::refresh()
{
    thenRestore(&ClassroomService::retryPendingControl);
}

void StartLessonActions::endPrevious()
{
    thenRestore(&ClassroomService::endLesson);
}

// Takes the operation as a member pointer so that both service buttons keep the same order: the
// operation completes first, and only then is the state read, so the result reflects it.
void StartLessonActions::thenRestore(Task<void> (ClassroomService::*operation)())
{
    m_jobs.spawn([this, operation]() -> Task<void> {
        if (!m_production)
            co_return;
        co_await (m_production.data()->*operation)();
        // The service can be destroyed while the operation is suspended; the QPointer is then null
        // and the reload is skipped.
        if (!m_production)
            co_return;
        co_await m_production->restoreState();
    });
}

} // namespace tarvex
