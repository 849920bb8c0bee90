#include "lesson/WordLookupController.h"

#include "lesson/WordToken.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Task.h"

#include <algorithm>
#include <utility>

namespace tarvex {

namespace {

// Phases in which no live lookup may be open: before a lesson runs and once it is ending.
bool isClosingPhase(SessionPhase phase)
{
    switch (phase) {
    case SessionPhase::ready:
    case SessionPhase::starting:
    case SessionPhase::ending:
    case SessionPhase::ended:
        return true;
    default:
        return false;
    }
}

// The latest segment, from the end, that satisfies `test`.
template <typename Test>
const CaptionSegment *latestWhere(const QList<CaptionSegment> &segments, Test test)
{
    const auto found = std::find_if(segments.crbegin(), segments.crend(), test);
    return found == segments.crend() ? nullptr : &*found;
}

} // namespace

WordLookupController::WordLookupController(LiveCaptionSource &session, bool latestOnly,
                                           std::optional<LessonRecord> record, Clock &clock,
                                           QObject *parent)
    : QObject(parent), m_session(session), m_latestOnly(latestOnly),
      m_staticRecord(std::move(record)), m_clock(clock), m_hover(mainExecutor()),
      m_jobs(mainExecutor())
{
    m_lessonID = m_session.sessionID();
    connect(&m_session, &LiveCaptionSource::sessionIDChanged, this,
            &WordLookupController::scheduleLifecycleCheck);
    connect(&m_session, &LiveCaptionSource::phaseChanged, this,
            &WordLookupController::scheduleLifecycleCheck);
    connect(&m_session, &LiveCaptionSource::visibleSegmentsChanged, this,
            &WordLookupController::liveSegmentsChanged);
    connect(&m_session, &LiveCaptionSource::configurationChanged, this,
            &WordLookupController::liveSegmentsChanged);
    refreshHasWords();
    checkLifecycle();
}

// The hover delay and a pending lifecycle check end with their scopes.
WordLookupController::~WordLookupController() = default;

QList<CaptionSegment> WordLookupController::segments() const
{
    return m_snapshot ? *m_snapshot : offeredSegments();
}

qint64 WordLookupController::segmentsRevision() const
{
    if (m_snapshot)
        return m_snapshotRevision;
    // A record's segments never change.
    return m_staticRecord ? 0 : m_session.visibleRevision();
}

std::optional<QList<CaptionSegmentList::Change>>
WordLookupController::segmentChangesSince(qint64 revision) const
{
    if (revision == segmentsRevision() && (m_snapshot || m_staticRecord))
        return QList<CaptionSegmentList::Change>();
    // The latest captions are not the lesson's list; frozen ones let nothing through.
    if (m_snapshot || m_staticRecord || m_latestOnly)
        return std::nullopt;
    return m_session.visibleChangesSince(revision);
}

QList<CaptionSegment> WordLookupController::offeredSegments() const
{
    if (m_staticRecord)
        return m_staticRecord->segments;
    if (!m_latestOnly)
        return m_session.visibleSegments();
    return latestCaptions();
}

// The floating panel shows only the latest caption: one segment when it carries its own pair,
// otherwise the latest source text and the latest translation, which may lie in two segments.
QList<CaptionSegment> WordLookupController::latestCaptions() const
{
    const QList<CaptionSegment> visible = m_session.visibleSegments();
    const CaptionSegment *latest = latestWhere(visible, [](const CaptionSegment &segment) {
        return !segment.source.isEmpty() || !segment.translation.isEmpty();
    });
    if (latest && latest->pair)
        return {*latest};
    const CaptionSegment *source = latestWhere(
        visible, [](const CaptionSegment &segment) { return !segment.source.isEmpty(); });
    const CaptionSegment *translation = latestWhere(
        visible, [](const CaptionSegment &segment) { return !segment.translation.isEmpty(); });
    if (source && translation && source->id != translation->id)
        return {*source, *translation};
    if (source)
        return {*source};
    if (translation)
        return {*translation};
    return {};
}

LessonLanguage WordLookupController::sourceLanguage() const
{
    if (m_staticRecord)
        return m_staticRecord->configuration.sourceLanguage;
    const std::optional<LessonConfiguration> configuration = m_session.configuration();
    return configuration ? configuration->sourceLanguage : LessonLanguage::english;
}

QList<WordSelection> WordLookupController::wordsOf(const QList<CaptionSegment> &segments) const
{
    const LessonLanguage language = sourceLanguage();
    QList<WordSelection> words;
    for (const CaptionSegment &segment : segments) {
        for (const WordToken &token : WordToken::tokenize(segment.source, language)) {
            if (token.isWord)
                words.append({segment.id, token.id, token.text});
        }
    }
    return words;
}

// Only the word's own caption is tokenized, so that a click costs the same at the end of a long
// lesson as at its start.
bool WordLookupController::offers(const QList<CaptionSegment> &segments,
                                  const WordSelection &word) const
{
    const LessonLanguage language = sourceLanguage();
    for (auto segment = segments.crbegin(); segment != segments.crend(); ++segment) {
        if (segment->id != word.segmentID)
            continue;
        const QList<WordToken> tokens = WordToken::tokenize(segment->source, language);
        if (std::any_of(tokens.cbegin(), tokens.cend(), [&word](const WordToken &token) {
                return token.isWord && token.id == word.offset && token.text == word.word;
            }))
            return true;
    }
    return false;
}

bool WordLookupController::refusesToOpen() const
{
    return !m_staticRecord && (isClosingPhase(m_session.phase()) || !m_session.sessionID());
}

void WordLookupController::open(const WordSelection &word, bool keyboard)
{
    if (refusesToOpen())
        return;
    cancelHover();
    // A word that is no longer offered (its caption was revised after it was drawn) opens
    // nothing and leaves the surface as it was: freezing here would stop new captions from
    // appearing with nothing selected to explain why.
    const QList<CaptionSegment> frozen = segments();
    if (!offers(frozen, word))
        return;
    m_dismissed.reset();
    m_openedUnderPointer = !keyboard || m_hovered == word;
    if (!m_snapshot)
        m_snapshotRevision = segmentsRevision();
    setSnapshot(frozen);
    setKeyboardRequest(keyboard);
    setSelection(word);
    setPresentationRequest(QUuid::createUuid());
}

void WordLookupController::hover(const WordSelection &word, bool inside)
{
    if (!inside) {
        if (m_hovered == word) {
            m_hovered.reset();
            cancelHover();
        }
        if (m_dismissed == word)
            m_dismissed.reset();
        return;
    }
    m_hovered = word;
    cancelHover();
    if (m_dismissed && m_dismissed != word)
        m_dismissed.reset();
    // A lookup opened from the keyboard is not disturbed by the pointer.
    if (m_keyboardRequest || m_selection == word || m_dismissed)
        return;
    m_hover.spawn([this, word]() -> Task<void> {
        co_await m_clock.sleep(hoverDelay);
        if (m_hovered == word)
            open(word, false);
    });
}

void WordLookupController::keyboardOpen()
{
    const QList<CaptionSegment> offered = segments();
    const CaptionSegment *latest = latestWhere(
        offered, [](const CaptionSegment &segment) { return !segment.source.isEmpty(); });
    if (!latest)
        return;
    // Only the latest caption counts: when it holds no word, earlier captions are not tried.
    const QList<WordSelection> words = wordsOf({*latest});
    if (words.isEmpty())
        return;
    open(words.first(), true);
}

void WordLookupController::close()
{
    // The word stays closed under the pointer (m_dismissed). A second close, the surface hiding
    // after the reader closed the word, finds nothing open and keeps the first one's word.
    if (m_selection && (m_openedUnderPointer || m_hovered == m_selection))
        m_dismissed = m_selection;
    cancelHover();
    setPresentationRequest(std::nullopt);
    m_presentedRequest.reset();
    setSelection(std::nullopt);
    setSnapshot(std::nullopt);
    m_hovered.reset();
    setKeyboardRequest(false);
    if (m_dismissPresentation)
        m_dismissPresentation();
}

bool WordLookupController::claimSystemPresentation(const QUuid &request)
{
    if (!m_selection || m_presentationRequest != request || m_presentedRequest == request)
        return false;
    m_presentedRequest = request;
    return true;
}

void WordLookupController::setDismissPresentation(std::function<void()> dismissPresentation)
{
    m_dismissPresentation = std::move(dismissPresentation);
}

void WordLookupController::cancelHover()
{
    m_hover.advance();
}

// Runs shortly after the lesson's identity or phase changed, once for a burst of changes: the
// check reads the lesson's state as it then stands.
void WordLookupController::scheduleLifecycleCheck()
{
    if (m_lifecycleCheckPending)
        return;
    m_lifecycleCheckPending = true;
    m_jobs.spawn([this]() -> Task<void> {
        m_lifecycleCheckPending = false;
        checkLifecycle();
        co_return;
    });
}

void WordLookupController::checkLifecycle()
{
    const std::optional<QUuid> sessionID = m_session.sessionID();
    if (!m_staticRecord && (sessionID != m_lessonID || isClosingPhase(m_session.phase())))
        close();
    setLessonID(sessionID);
}

void WordLookupController::liveSegmentsChanged()
{
    if (!m_snapshot && !m_staticRecord)
        offeredSegmentsChanged();
}

void WordLookupController::offeredSegmentsChanged()
{
    refreshHasWords();
    emit segmentsChanged();
}

// Runs on every caption of a running lesson. Whether a word exists is decided from the end: the
// latest caption, or the one before it, nearly always holds one, so the lesson's length does not
// count, and no caption is tokenized.
void WordLookupController::refreshHasWords()
{
    const QList<CaptionSegment> offered = segments();
    const bool hasWords =
        std::any_of(offered.crbegin(), offered.crend(), [](const CaptionSegment &segment) {
            return WordToken::holdsWord(segment.source);
        });
    if (m_hasWords == hasWords)
        return;
    m_hasWords = hasWords;
    emit hasWordsChanged();
}

void WordLookupController::setPresentationRequest(std::optional<QUuid> request)
{
    if (m_presentationRequest == request)
        return;
    m_presentationRequest = request;
    emit presentationRequestChanged();
}

void WordLookupController::setSelection(std::optional<WordSelection> selection)
{
    if (m_selection == selection)
        return;
    m_selection = std::move(selection);
    emit selectionChanged();
}

void WordLookupController::setSnapshot(std::optional<QList<CaptionSegment>> snapshot)
{
    if (m_snapshot == snapshot)
        return;
    const bool offeredChange = m_snapshot.has_value() != snapshot.has_value();
    m_snapshot = std::move(snapshot);
    emit snapshotChanged();
    if (offeredChange)
        offeredSegmentsChanged();
}

void WordLookupController::setKeyboardRequest(bool keyboardRequest)
{
    if (m_keyboardRequest == keyboardRequest)
        return;
    m_keyboardRequest = keyboardRequest;
    emit keyboardRequestChanged();
}

void WordLookupController::setLessonID(std::optional<QUuid> lessonID)
{
    if (m_lessonID == lessonID)
        return;
    m_lessonID = lessonID;
    emit lessonIDChanged();
}

} // namespace tarvex
