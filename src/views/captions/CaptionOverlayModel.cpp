/*
 * Feeds the floating panel's QML view from the overlay controller's session, preferences and
 * look-up, and passes the view's actions back to them. The getters read through the controller at
 * every call and keep no copies, so a change at the source only has to be relayed as `changed` or
 * `rowsChanged` for bindings to read again. The caption rows are the exception: each `rowsChanged`
 * rebuilds all row maps and hands them to the row model, which works out what differs.
 */
#include "views/captions/CaptionOverlayModel.h"

#include "lesson/AppPreferences.h"
#include "lesson/CaptionNotice.h"
#include "lesson/LessonTimestamp.h"
#include "lesson/SessionCoordinator.h"
#include "support/MainWindowBridge.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanelPresenting.h"

#include <QTimeZone>
#include <QWindow>

namespace tarvex {

// The look-up is used here without a null check, so the controller must have created it before the
// model is built.
CaptionOverlayModel::CaptionOverlayModel(CaptionOverlayController &controller, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    connect(&controller, &CaptionOverlayController::isVisibleChanged, this,
            &CaptionOverlayModel::panelShownChanged);
    connect(&controller, &CaptionOverlayController::hasKeyboardFocusChanged, this,
            &CaptionOverlayModel::keyboardFocusChanged);
    SessionCoordinator &session = controller.session();
    AppPreferences &preferences = controller.preferences();
    WordLookupController *lookup = controller.lookup();
    // `auto` deduces one type from the braces, so a list like this can hold only signals of the
    // same class with the same signature.
    for (auto signal : {&SessionCoordinator::phaseChanged, &SessionCoordinator::sessionIDChanged})
        connect(&session, signal, this, &CaptionOverlayModel::changed);
    for (auto signal :
         {&SessionCoordinator::elapsedChanged, &SessionCoordinator::resumeStateChanged,
          &SessionCoordinator::resumeWaitRemainingSecondsChanged,
          &SessionCoordinator::noticeChanged, &SessionCoordinator::serverControlNoticeChanged})
        connect(&session, signal, this, &CaptionOverlayModel::changed);
    // The notice is relayed twice because it feeds two properties: `noticeKeys`, announced by
    // `changed`, and `placeholderKey`, announced by `rowsChanged`.
    connect(&session, &SessionCoordinator::noticeChanged, this, &CaptionOverlayModel::rowsChanged);
    for (auto signal :
         {&WordLookupController::segmentsChanged, &WordLookupController::snapshotChanged,
          &WordLookupController::selectionChanged})
        connect(lookup, signal, this, &CaptionOverlayModel::rowsChanged);
    // `wordOpen` reads the selection but is announced by `changed`, so the `rowsChanged` relay
    // above is not enough for it.
    connect(lookup, &WordLookupController::selectionChanged, this, &CaptionOverlayModel::changed);
    for (auto signal :
         {&AppPreferences::sourceFontSizeChanged, &AppPreferences::translationFontSizeChanged,
          &AppPreferences::overlayBackgroundOpacityChanged, &AppPreferences::captionDisplayChanged})
        connect(&preferences, signal, this, &CaptionOverlayModel::changed);
    connect(&preferences, &AppPreferences::captionDisplayChanged, this,
            &CaptionOverlayModel::captionDisplayChanged);
    // The reading clock is in the desktop's time zone; a new record start moves it.
    connect(&session, &SessionCoordinator::phaseChanged, this, &CaptionOverlayModel::rowsChanged);
    // Connected inside the constructor, ahead of any outside receiver. Direct connections run in
    // the order they were made, so the row model is already up to date when a binding reacts to
    // `rowsChanged`.
    connect(this, &CaptionOverlayModel::rowsChanged, this,
            [this] { m_rowModel.setRows(rowMaps()); });
    // No signal has fired yet, so the first rows are set by hand.
    m_rowModel.setRows(rowMaps());
}

bool CaptionOverlayModel::panelShown() const
{
    return m_controller.isVisible();
}

bool CaptionOverlayModel::keyboardFocus() const
{
    return m_controller.hasKeyboardFocus();
}

QObject *CaptionOverlayModel::lookupObject() const
{
    return m_controller.lookup();
}

QString CaptionOverlayModel::phaseTitle() const
{
    return title(m_controller.session().phase());
}

bool CaptionOverlayModel::live() const
{
    return m_controller.session().phase() == SessionPhase::live;
}

QString CaptionOverlayModel::elapsedText() const
{
    return LessonTimestamp::text(m_controller.session().elapsed());
}

int CaptionOverlayModel::resumeWaitSeconds() const
{
    const SessionCoordinator &session = m_controller.session();
    const std::optional<qint64> &remaining = session.resumeWaitRemainingSeconds();
    // A wait that is over, unknown or below one second counts as none, so the view never shows a
    // countdown of 0 or less.
    if (!session.isWaitingToResume() || !remaining || *remaining < 1)
        return 0;
    // Clamped before narrowing to int: 3000000000 seconds become 2147483647 instead of wrapping to
    // another value. With the check above, the result is at least 1.
    return int(std::min<qint64>(*remaining, std::numeric_limits<int>::max()));
}

bool CaptionOverlayModel::canPauseOrResume() const
{
    // These are the two conditions `pauseOrResume` tests. Change them together, or the button is
    // offered when it does nothing.
    return live() || m_controller.session().canResume();
}

bool CaptionOverlayModel::canEnd() const
{
    // Phases not listed here, including ones added later, do not offer ending. `endLesson` relies
    // on the same answer.
    switch (m_controller.session().phase()) {
    case SessionPhase::live:
    case SessionPhase::paused:
    case SessionPhase::reconnecting:
    case SessionPhase::error:
        return true;
    default:
        return false;
    }
}

bool CaptionOverlayModel::wordOpen() const
{
    return m_controller.lookup()->selection().has_value();
}

bool CaptionOverlayModel::offersLookUp() const
{
    return m_controller.preferences().captionDisplay() != CaptionDisplay::translation;
}

QStringList CaptionOverlayModel::noticeKeys() const
{
    const SessionCoordinator &session = m_controller.session();
    QStringList keys;
    if (session.notice())
        keys.append(message(*session.notice()));
    // Without a lesson notice the two differ, so the classroom's notice is still listed. When both
    // are the same, the message appears once.
    if (session.serverControlNotice() && session.serverControlNotice() != session.notice())
        keys.append(message(*session.serverControlNotice()));
    return keys;
}

QString CaptionOverlayModel::placeholderKey() const
{
    // The order of the checks matters: captions suppress the placeholder altogether, and a notice
    // replaces the waiting texts, so the panel does not announce captions while it reports a
    // notice.
    if (!m_controller.lookup()->segments().isEmpty())
        return {};
    const SessionCoordinator &session = m_controller.session();
    if (session.notice())
        return QStringLiteral("暂无字幕。");
    return session.hasManagedStream() ? QStringLiteral("等待语音字幕…")
                                      : QStringLiteral("等待模拟字幕…");
}

// The keys written here must match `CaptionOverlayRows::keys()`. The row model reads and compares
// values by those names, so a value under another name would not reach the delegates.
QList<QVariantMap> CaptionOverlayModel::rowMaps() const
{
    const CaptionDisplay display = m_controller.preferences().captionDisplay();
    const std::optional<Date> startedAt = m_controller.session().recordStartedAt();
    QList<QVariantMap> rows;
    for (const CaptionSegment &segment : m_controller.lookup()->segments()) {
        const bool showTranslation = display != CaptionDisplay::source;
        QString placeholder;
        // An empty translation in a closed pair will read as not provided; with an open pair, or
        // no pair at all, it reads as still being translated. Paragraph segments get no
        // placeholder, nor does the source-only display.
        if (showTranslation && segment.translation.isEmpty() && !segment.paragraph)
            placeholder = segment.pair && segment.pair->closed ? QStringLiteral("未提供译文")
                                                               : QStringLiteral("翻译中…");
        // The confirmed source prefix travels as a length in UTF-16 units, so a two-character
        // prefix such as "你好" gives 2 and a missing one gives 0. The translation counts as primary
        // as soon as some part of it is confirmed.
        rows.append(QVariantMap{
            {"id", segment.id},
            {"clock", segment.pair ? segment.readingClock(startedAt, QTimeZone::systemTimeZone())
                                   : QString()},
            {"source", segment.source},
            {"sourceConfirmed", segment.sourceConfirmed},
            {"confirmedPrefixLength",
             int(segment.sourceConfirmedPrefix.value_or(QString()).size())},
            {"showSource", display != CaptionDisplay::translation && !segment.source.isEmpty()},
            {"translation", segment.translation},
            {"showTranslation", showTranslation && !segment.translation.isEmpty()},
            {"translationPrimary",
             segment.translationConfirmed ||
                 !segment.translationConfirmedPrefix.value_or(QString()).isEmpty()},
            {"translationPlaceholder", placeholder},
        });
    }
    return rows;
}

double CaptionOverlayModel::sourceFontSize() const
{
    return m_controller.preferences().sourceFontSize();
}

double CaptionOverlayModel::translationFontSize() const
{
    return m_controller.preferences().translationFontSize();
}

double CaptionOverlayModel::backdropOpacity() const
{
    return m_controller.preferences().overlayBackgroundOpacity();
}

void CaptionOverlayModel::pauseOrResume()
{
    SessionCoordinator &session = m_controller.session();
    // The phase is read again at the click, since it may have changed after the button was drawn.
    // If neither branch applies, nothing happens.
    if (session.phase() == SessionPhase::live)
        session.pause();
    else if (session.canResume())
        session.resume();
}

void CaptionOverlayModel::endLesson()
{
    // Checked before hiding, so that a refused call leaves the panel on screen.
    if (!canEnd())
        return;
    // Hiding first also ends the look-up while the lesson is still running, ahead of the phase
    // change that `end` may bring.
    m_controller.hide();
    m_controller.session().end();
}

void CaptionOverlayModel::hidePanel()
{
    m_controller.hide();
}

void CaptionOverlayModel::backToLatest()
{
    m_controller.lookup()->close();
}

void CaptionOverlayModel::bringMainWindowToFront()
{
    auto *window = qobject_cast<QWindow *>(MainWindowBridge::shared().window());
    if (!window)
        return;
    // Only the minimized bit is cleared, so a window that was maximized before it was minimized
    // comes back maximized.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

void CaptionOverlayModel::fit(double height)
{
    // The view measures only its caption stack. A stack of 100 becomes a panel height of 100 + 74
    // = 174. While the panel is hidden, the height is only stored.
    m_controller.setContentHeight(height + chromeHeight);
    if (m_controller.isVisible() && m_controller.panel())
        m_controller.panel()->fitContent(m_controller.contentHeight());
}

void CaptionOverlayModel::resize(double widthDelta, double heightDelta)
{
    // The panel does not exist before the first show, hence the check here and in `endResize`.
    if (m_controller.panel())
        m_controller.panel()->resize(widthDelta, heightDelta);
}

void CaptionOverlayModel::endResize()
{
    if (m_controller.panel())
        m_controller.panel()->endResize();
}

void CaptionOverlayModel::resizeStep(double widthDelta, double heightDelta)
{
    // The panel measures deltas from the geometry held when a resize began. Ending the resize
    // after each step makes the next one start from the new size, so two steps of 10 add up to 20,
    // within the size limits.
    resize(widthDelta, heightDelta);
    endResize();
}

// The look-up is closed before the rows are rebuilt. The rebuild is needed because the display
// mode decides which texts and placeholders each row shows.
void CaptionOverlayModel::captionDisplayChanged()
{
    // No source words remain to select.
    if (m_controller.preferences().captionDisplay() == CaptionDisplay::translation)
        m_controller.lookup()->close();
    emit rowsChanged();
}

} // namespace tarvex
