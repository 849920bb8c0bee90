/*
 * Turns the state of a lesson, held by the session, overlay, look-up, preferences and audio
 * objects, into texts, flags and guarded actions for a screen. Most getters compute their answer
 * when called, so the constructor forwards the sources' change signals to tell listeners when to
 * read again. Its own state mainly concerns switching the audio source: a permission flag, the
 * running task and the last failure. A switch runs as one job with a second one awaiting its end,
 * and leaving the live and paused phases cancels it. Texts with numbers come as a key and separate
 * arguments.
 */
#include "views/lesson/ClassroomViewModel.h"

#include "audio/AudioInputController.h"
#include "classroom/ClassroomService.h"
#include "lesson/AppPreferences.h"
#include "lesson/LessonTimestamp.h"
#include "lesson/SessionCoordinator.h"
#include "lesson/WordLookupController.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/lesson/ReadingFollow.h"
#include "views/lesson/ReadingListModel.h"

#include <cmath>

namespace tarvex {

// The session, overlay, look-up and preferences are held by reference and must outlive this
// object, while audio and production may be null. The row model and the follow helper are created
// as children, so Qt's parent ownership deletes them.
ClassroomViewModel::ClassroomViewModel(SessionCoordinator &session,
                                       CaptionOverlayController &overlay,
                                       WordLookupController &lookup, AppPreferences &preferences,
                                       AudioInputController *audio, ClassroomService *production,
                                       QObject *parent)
    : QObject(parent), m_session(session), m_overlay(overlay), m_lookup(lookup),
      m_preferences(preferences), m_audio(audio), m_production(production),
      m_rows(new ReadingListModel(lookup, session, preferences, this)),
      m_follow(new ReadingFollow(this)), m_jobs(mainExecutor())
{
    for (auto signal :
         {&SessionCoordinator::phaseChanged, &SessionCoordinator::configurationChanged})
        connect(&session, signal, this, &ClassroomViewModel::changed);
    for (auto signal :
         {&SessionCoordinator::noticeChanged, &SessionCoordinator::serverControlNoticeChanged,
          &SessionCoordinator::resumeStateChanged,
          &SessionCoordinator::resumeWaitRemainingSecondsChanged,
          &SessionCoordinator::verifiedBillableMsChanged,
          &SessionCoordinator::refreshingControlChanged,
          &SessionCoordinator::recordSaveFailedChanged, &SessionCoordinator::isSavingRecordChanged})
        connect(&session, signal, this, &ClassroomViewModel::changed);
    // Elapsed time has its own signal, so its updates do not announce a change of everything else.
    connect(&session, &SessionCoordinator::elapsedChanged, this,
            &ClassroomViewModel::elapsedChanged);
    // Slots run in connection order, so listeners to changed() hear of a new phase before
    // phaseChanged() cancels a switch.
    connect(&session, &SessionCoordinator::phaseChanged, this, &ClassroomViewModel::phaseChanged);
    connect(&session, &SessionCoordinator::captionRevisionChanged, m_follow,
            &ReadingFollow::captionsChanged);
    connect(&overlay, &CaptionOverlayController::isVisibleChanged, this,
            &ClassroomViewModel::changed);
    connect(&overlay, &CaptionOverlayController::canShowChanged, this,
            &ClassroomViewModel::changed);
    connect(&preferences, &AppPreferences::captionDisplayChanged, this,
            &ClassroomViewModel::captionDisplayChanged);
    connect(&preferences, &AppPreferences::interfaceLanguageChanged, this,
            &ClassroomViewModel::changed);
    connect(&lookup, &WordLookupController::selectionChanged, this,
            &ClassroomViewModel::lookupSelectionChanged);
    // Without a service there is no current request, so the source picker stays hidden and
    // selectAudioSource() does nothing.
    if (production) {
        for (auto signal : {&ClassroomService::currentAudioRequestChanged,
                            &ClassroomService::sourceSwitchingChanged})
            connect(production, signal, this, &ClassroomViewModel::changed);
    }
    if (audio)
        connect(audio, &AudioInputController::switchingLessonSourceChanged, this,
                &ClassroomViewModel::changed);
}

ClassroomViewModel::~ClassroomViewModel() = default;

QObject *ClassroomViewModel::lookupObject() const
{
    return &m_lookup;
}

QObject *ClassroomViewModel::audioObject() const
{
    return m_audio.data();
}

// -- The header ---------------------------------------------------------------------------------

bool ClassroomViewModel::hasConfiguration() const
{
    return m_session.configuration().has_value();
}

QString ClassroomViewModel::languageLine() const
{
    const auto configuration = m_session.configuration();
    return configuration ? configuration->languageDescription(m_preferences.interfaceLanguage())
                         : QString();
}

// Both parts are needed: the audio controller supplies devices and levels, the service supplies
// the request in use.
bool ClassroomViewModel::showsSourcePicker() const
{
    return m_audio && currentAudioRequest().has_value();
}

std::optional<AudioCaptureRequest> ClassroomViewModel::currentAudioRequest() const
{
    return m_production ? m_production->currentAudioRequest() : std::nullopt;
}

// Joins the language and input descriptions in the interface language; empty before a
// configuration exists.
QString ClassroomViewModel::inputLine() const
{
    const auto configuration = m_session.configuration();
    if (!configuration)
        return {};
    const InterfaceLanguage language = m_preferences.interfaceLanguage();
    return configuration->languageDescription(language) + QStringLiteral(" · ") +
           configuration->inputDescription(language);
}

QString ClassroomViewModel::savingNoteKey() const
{
    const auto configuration = m_session.configuration();
    if (!configuration)
        return {};
    return configuration->saveText ? QStringLiteral("正在本机保存已确认文字 · 不保存音频。")
                                   : QStringLiteral("本堂不保存文字 · 结束后清除当前文本。");
}

// Chosen by whether usageArguments() yields a value, so the key with the %@ placeholder is used
// only when there is an argument to fill it.
QString ClassroomViewModel::usageKey() const
{
    return usageArguments().isEmpty() ? QStringLiteral("本堂用量待核对；运行时长仅供显示。")
                                      : QStringLiteral("本堂已核对用量 %@");
}

// The session gives the verified milliseconds as text. A missing, non-numeric, infinite, NaN or
// negative value gives an empty list, which usageKey() treats as not yet verified; "90000" is
// formatted as 90 seconds.
QVariantList ClassroomViewModel::usageArguments() const
{
    const std::optional<QString> &billable = m_session.verifiedBillableMs();
    if (!billable)
        return {};
    bool ok = false;
    const double milliseconds = billable->toDouble(&ok);
    if (!ok || !std::isfinite(milliseconds) || milliseconds < 0)
        return {};
    return {LessonTimestamp::text(milliseconds / 1000)};
}

// -- The control row ----------------------------------------------------------------------------

QString ClassroomViewModel::phaseTitle() const
{
    return title(m_session.phase());
}

bool ClassroomViewModel::live() const
{
    return m_session.phase() == SessionPhase::live;
}

QString ClassroomViewModel::elapsedText() const
{
    return LessonTimestamp::text(m_session.elapsed());
}

// Look-up needs source words on screen, and the translation-only display has none.
bool ClassroomViewModel::offersLookUp() const
{
    return m_preferences.captionDisplay() != CaptionDisplay::translation;
}

bool ClassroomViewModel::canPauseOrResume() const
{
    return live() || m_session.canResume();
}

bool ClassroomViewModel::canEnd() const
{
    return canEndFromControls(m_session.phase());
}

bool ClassroomViewModel::overlayVisible() const
{
    return m_overlay.isVisible();
}

bool ClassroomViewModel::canShowOverlay() const
{
    return m_overlay.canShow();
}

// -- The audio-source picker --------------------------------------------------------------------

void ClassroomViewModel::setAllowSourceSwitch(bool allow)
{
    if (m_allowSourceSwitch == allow)
        return;
    m_allowSourceSwitch = allow;
    emit changed();
}

// Allows a switch in the same two phases in which phaseChanged() lets one keep running, provided
// the owner permits switching at all.
bool ClassroomViewModel::sourceEnabled() const
{
    const SessionPhase phase = m_session.phase();
    return m_allowSourceSwitch && (phase == SessionPhase::live || phase == SessionPhase::paused);
}

// True while either the service or the audio controller reports a switch, so it also covers one
// not started from here.
bool ClassroomViewModel::sourceChanging() const
{
    return (m_production && m_production->sourceSwitching()) ||
           (m_audio && m_audio->switchingLessonSource());
}

QString ClassroomViewModel::sourceFailureKey() const
{
    return m_sourceFailure ? m_sourceFailure->message() : QString();
}

void ClassroomViewModel::selectAudioSource(const AudioCaptureRequest &request)
{
    // One switch at a time: a second request is dropped, not queued, until finishSourceSwitch()
    // resets the task.
    if (m_sourceTask || !m_production)
        return;
    // The previous failure is cleared at the start, so its message does not stand beside the new
    // attempt.
    m_sourceFailure.reset();
    const JobHandle<std::optional<AudioInputFailure>> switching =
        m_jobs.spawn([this, request]() -> Task<std::optional<AudioInputFailure>> {
            try {
                // Checked again because the job may run later than the call that spawned it. A
                // service gone by then takes the cancellation path and reports no failure.
                if (!m_production)
                    throw CancellationError();
                Task<void> selecting = m_production->selectAudioSource(request);
                co_await std::move(selecting);
            } catch (const CancellationError &) {
                // Cancelled because the lesson left the phases that switch: nothing failed.
            } catch (const AudioInputFailure &error) {
                // Failures leave the coroutine as values, not exceptions. The cancellation handler
                // has to precede the catch-all, or a cancelled switch would be reported as
                // startFailed.
                co_return error;
            } catch (...) {
                co_return AudioInputFailure(AudioInputFailure::startFailed);
            }
            co_return std::nullopt;
        });
    // Stored before the follow-up job is spawned, so that job cannot clear the handle before it
    // has been set.
    m_sourceTask = switching;
    // The switch's end is a job of its own: a switch cancelled before it began never runs, and
    // still clears the running state.
    const AsyncScope::Stamp alive = m_jobs.stamp();
    m_jobs.spawn([this, alive, switching]() -> Task<void> {
        // attempt() turns the end of the switch into an outcome, so a cancelled switch still
        // reaches the lines below instead of leaving this job by an exception.
        Task<Outcome<std::optional<AudioInputFailure>>> waiting = attempt(switching.value());
        const Outcome<std::optional<AudioInputFailure>> ended = co_await std::move(waiting);
        // The job resumes after a wait, so the stamp is tested before this object is touched. An
        // outcome without a value counts as no failure.
        if (alive.isCurrent())
            finishSourceSwitch(ended.hasValue() ? ended.value() : std::nullopt);
    });
    // Announces both the cleared failure and the start of the switch.
    emit changed();
}

// Accepts exactly the type that AudioSourceMenu emits with selected(); another type, including an
// optional request, is ignored.
void ClassroomViewModel::selectSource(const QVariant &request)
{
    if (request.metaType() == QMetaType::fromType<AudioCaptureRequest>())
        selectAudioSource(request.value<AudioCaptureRequest>());
}

// Wraps the optional itself, so "no request" keeps its type; AudioSourceMenu unwraps it and falls
// back to a default request.
QVariant ClassroomViewModel::currentSourceValue() const
{
    return QVariant::fromValue(currentAudioRequest());
}

QVariant ClassroomViewModel::sourceFailureValue() const
{
    return QVariant::fromValue(m_sourceFailure);
}

// Resetting the task is what permits the next switch. The signal comes last, so listeners see the
// failure and the idle state together.
void ClassroomViewModel::finishSourceSwitch(std::optional<AudioInputFailure> failure)
{
    m_sourceFailure = failure;
    m_sourceTask.reset();
    emit changed();
}

// -- The banners --------------------------------------------------------------------------------

std::optional<ClassroomViewModel::Text> ClassroomViewModel::waitMessage() const
{
    // Without a wait there is no text, and noticeText() falls back to the notice's ordinary
    // message.
    if (!m_session.isWaitingToResume())
        return std::nullopt;
    const bool paused = m_session.phase() == SessionPhase::paused;
    const std::optional<qint64> &remaining = m_session.resumeWaitRemainingSeconds();
    // An unknown remaining time gets a text without a countdown. The paused phase is worded as a
    // paused lesson, other phases as a stopped connection.
    if (!remaining)
        return Text{paused ? QStringLiteral("课堂已暂停，连接暂未允许恢复。请稍后再试。")
                           : QStringLiteral("连接已停止，暂未允许恢复。请稍后再试。"),
                    {}};
    // At 0 or below the wait is over and the text invites another try. From 1 up the seconds are
    // passed on, so 30 becomes the argument for %d.
    if (*remaining < 1)
        return Text{QStringLiteral("可以重新查询并尝试恢复课堂。"), {}};
    return Text{paused ? QStringLiteral("本机已暂停，连接仍待确认。%d 秒后可再查询。")
                       : QStringLiteral("本机已停止，连接仍待确认。%d 秒后可再查询。"),
                {QVariant::fromValue(*remaining)}};
}

std::optional<ClassroomViewModel::Text> ClassroomViewModel::noticeText(CaptionNotice notice) const
{
    // Only this notice can be replaced by the countdown. Each path returns a text, which is why
    // noticeKey() and noticeArguments() dereference the result unchecked.
    if (notice == CaptionNotice::controlPlaneWaiting) {
        if (std::optional<Text> wait = waitMessage())
            return wait;
    }
    return Text{message(notice), {}};
}

std::optional<ClassroomViewModel::Text> ClassroomViewModel::serverText() const
{
    // Comparing the two optionals directly also covers an absent notice: a present server notice
    // never equals an empty one, so it is shown.
    const std::optional<CaptionNotice> &server = m_session.serverControlNotice();
    // The notice banner already says it.
    if (!server || server == m_session.notice())
        return std::nullopt;
    return noticeText(*server);
}

bool ClassroomViewModel::hasNotice() const
{
    return m_session.notice().has_value();
}

QString ClassroomViewModel::noticeKey() const
{
    return m_session.notice() ? noticeText(*m_session.notice())->key : QString();
}

QVariantList ClassroomViewModel::noticeArguments() const
{
    return m_session.notice() ? noticeText(*m_session.notice())->arguments : QVariantList();
}

// Looks at the phase alone; retry() also asks the session whether it can resume, so an offered
// retry may still do nothing.
bool ClassroomViewModel::offersNoticeRetry() const
{
    const SessionPhase phase = m_session.phase();
    return phase == SessionPhase::reconnecting || phase == SessionPhase::error;
}

bool ClassroomViewModel::canResume() const
{
    return m_session.canResume();
}

// Needs a managed stream and leaves out the live and starting phases.
bool ClassroomViewModel::showsServerBanner() const
{
    const SessionPhase phase = m_session.phase();
    return m_session.hasManagedStream() && phase != SessionPhase::live &&
           phase != SessionPhase::starting;
}

QString ClassroomViewModel::serverKey() const
{
    const std::optional<Text> text = serverText();
    return text ? text->key : QString();
}

QVariantList ClassroomViewModel::serverArguments() const
{
    const std::optional<Text> text = serverText();
    return text ? text->arguments : QVariantList();
}

bool ClassroomViewModel::refreshingControl() const
{
    return m_session.refreshingControl();
}

bool ClassroomViewModel::showsSaveFailure() const
{
    return m_session.recordSaveFailed();
}

bool ClassroomViewModel::savingRecord() const
{
    return m_session.isSavingRecord();
}

// -- Actions ------------------------------------------------------------------------------------

void ClassroomViewModel::pauseOrResume()
{
    // The state is read again at the moment of the call, so a press that arrives after the phase
    // moved on does nothing when neither branch applies.
    if (live())
        m_session.pause();
    else if (m_session.canResume())
        m_session.resume();
}

void ClassroomViewModel::end()
{
    if (canEnd())
        m_session.end();
}

// Hiding needs no permission, so an overlay already on screen can be closed even when canShow()
// has become false.
void ClassroomViewModel::toggleOverlay()
{
    if (overlayVisible())
        m_overlay.hide();
    else if (canShowOverlay())
        m_overlay.show();
}

void ClassroomViewModel::retry()
{
    if (offersNoticeRetry() && m_session.canResume())
        m_session.resume();
}

// Ignored while a refresh is running, so repeated presses do not stack requests.
void ClassroomViewModel::refreshServerState()
{
    if (!m_session.refreshingControl())
        m_session.refreshServerState();
}

// Needs a failed save and none in progress, so two retries cannot overlap.
void ClassroomViewModel::retryRecordSave()
{
    if (m_session.recordSaveFailed() && !m_session.isSavingRecord())
        m_session.retryRecordSave();
}

// The look-up closes first, so a selection change signalled during the close reaches the follow
// helper before it is sent back to the latest caption.
void ClassroomViewModel::closeLookUpAndFollow()
{
    m_lookup.close();
    m_follow->backToLatest();
}

void ClassroomViewModel::appeared()
{
    // A screen shown again starts without the failure of a switch made on an earlier showing.
    if (m_sourceFailure && !m_sourceTask) {
        m_sourceFailure.reset();
        emit changed();
    }
    m_follow->appeared();
}

// The selected word leaves the screen with its row, so its look-up ends too. A running source
// switch is left alone.
void ClassroomViewModel::disappeared()
{
    m_lookup.close();
}

// -- Lifecycle ----------------------------------------------------------------------------------

void ClassroomViewModel::phaseChanged()
{
    // Moving between live and paused keeps a running switch; another phase cancels it. The handle
    // is not reset here, because the follow-up job does that through finishSourceSwitch().
    const SessionPhase phase = m_session.phase();
    // The switch ends by itself once cancelled, and clears its own running state then.
    if (m_sourceTask && phase != SessionPhase::live && phase != SessionPhase::paused)
        m_sourceTask->cancel();
}

void ClassroomViewModel::captionDisplayChanged()
{
    // No source words remain that a selection could point into.
    if (m_preferences.captionDisplay() == CaptionDisplay::translation)
        m_lookup.close();
    // Sent for each display change, since offersLookUp() depends on the mode, and after the close,
    // so listeners read the look-up in its final state.
    emit changed();
}

// Passes on just the segment of the selected word, or none once the look-up is closed, together
// with the look-up's keyboard request.
void ClassroomViewModel::lookupSelectionChanged()
{
    const auto &selection = m_lookup.selection();
    m_follow->selectionChanged(selection ? std::optional(selection->segmentID) : std::nullopt,
                               m_lookup.keyboardRequest());
}

} // namespace tarvex
