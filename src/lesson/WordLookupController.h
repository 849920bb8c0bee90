#pragma once

#include "lesson/CaptionSegment.h"
#include "lesson/LessonRecord.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordSelection.h"
#include "support/async/AsyncScope.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarvex {

class Clock;

// The word lookup state of one caption surface: which segments it offers, which word is open,
// which segments were on screen when it was opened, whether it was opened from the keyboard, and
// whether the system look-up presentation for that opening was claimed. Definitions are never
// fetched here; the word anchor view shows the system's own presentation when allowed.
//
// A live controller (no record) follows the running lesson; a static one offers a record's
// segments and ignores the lesson. While a word is open the offered segments are frozen, so new
// captions do not move the word away from under the reader. Main thread only.
class WordLookupController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> presentationRequest READ presentationRequest NOTIFY
                   presentationRequestChanged)
    Q_PROPERTY(
        std::optional<tarvex::WordSelection> selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(
        std::optional<QList<tarvex::CaptionSegment>> snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(bool keyboardRequest READ keyboardRequest NOTIFY keyboardRequestChanged)
    Q_PROPERTY(std::optional<QUuid> lessonID READ lessonID NOTIFY lessonIDChanged)
    // Whether the offered segments hold a word: the keyboard look-up is possible.
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY hasWordsChanged)

public:
    // How long the pointer rests on a word before it opens, in seconds.
    static constexpr double hoverDelay = 0.4;

    // `session` and `clock` must outlive the controller; the hover delay sleeps on `clock`.
    WordLookupController(LiveCaptionSource &session, bool latestOnly,
                         std::optional<LessonRecord> record, Clock &clock,
                         QObject *parent = nullptr);
    ~WordLookupController() override;

    const std::optional<QUuid> &presentationRequest() const { return m_presentationRequest; }
    const std::optional<WordSelection> &selection() const { return m_selection; }
    const std::optional<QList<CaptionSegment>> &snapshot() const { return m_snapshot; }
    bool keyboardRequest() const { return m_keyboardRequest; }
    const std::optional<QUuid> &lessonID() const { return m_lessonID; }
    bool latestOnly() const { return m_latestOnly; }
    bool isStatic() const { return m_staticRecord.has_value(); }
    // While true, a mouse click in another application closes the lookup.
    bool dismissOnExternalClick() const { return m_dismissOnExternalClick; }

    // The segments the surface offers: the frozen ones while a word is open, else the record's
    // or the running lesson's.
    QList<CaptionSegment> segments() const;
    // Changes with every change of `segments`. A view that follows them row by row asks
    // segmentChangesSince() with the revision it last saw; none means it compares them whole.
    qint64 segmentsRevision() const;
    std::optional<QList<CaptionSegmentList::Change>> segmentChangesSince(qint64 revision) const;
    // Whether some source text of `segments` holds a word; kept up to date as the segments change,
    // without tokenizing the whole lesson.
    bool hasWords() const { return m_hasWords; }
    // The language the source words are tokenized in: the record's source language, else the
    // running lesson's, else English. Views that split the same texts use it so that their offsets
    // agree.
    LessonLanguage sourceLanguage() const;

    // Opens `word` if it is among the offered words: freezes the segments, selects it and draws a
    // new presentation request. A live controller refuses while no lesson can show lookups.
    void open(const WordSelection &word, bool keyboard);
    // The pointer entered (`inside`) or left a word; resting on it for hoverDelay opens it. A
    // word closed while the pointer was on it stays closed until the pointer leaves it.
    void hover(const WordSelection &word, bool inside);
    // Opens the first word of the latest caption with source text: the look-up button and its
    // Ctrl+Shift+D shortcut.
    Q_INVOKABLE void keyboardOpen();
    // Ends the lookup, unfreezes the segments and runs dismissPresentation.
    Q_INVOKABLE void close();
    // True at most once per opening: the caller may show the presentation for `request`.
    bool claimSystemPresentation(const QUuid &request);

    // Installed by the word anchor view, replacing an earlier one; run at the end of every close.
    void setDismissPresentation(std::function<void()> dismissPresentation);

signals:
    void presentationRequestChanged();
    void selectionChanged();
    void snapshotChanged();
    void keyboardRequestChanged();
    void lessonIDChanged();
    // `segments`, and with them the words offered, may have changed.
    void segmentsChanged();
    void hasWordsChanged();

private:
    QList<CaptionSegment> offeredSegments() const;
    QList<CaptionSegment> latestCaptions() const;
    QList<WordSelection> wordsOf(const QList<CaptionSegment> &segments) const;
    bool offers(const QList<CaptionSegment> &segments, const WordSelection &word) const;
    void offeredSegmentsChanged();
    void refreshHasWords();
    bool refusesToOpen() const;
    void cancelHover();
    void scheduleLifecycleCheck();
    void checkLifecycle();
    void liveSegmentsChanged();

    void setPresentationRequest(std::optional<QUuid> request);
    void setSelection(std::optional<WordSelection> selection);
    void setSnapshot(std::optional<QList<CaptionSegment>> snapshot);
    void setKeyboardRequest(bool keyboardRequest);
    void setLessonID(std::optional<QUuid> lessonID);

    LiveCaptionSource &m_session;
    std::optional<QUuid> m_presentationRequest;
    std::optional<QUuid> m_presentedRequest;
    const bool m_latestOnly;
    const std::optional<LessonRecord> m_staticRecord;
    std::optional<WordSelection> m_selection;
    std::optional<QList<CaptionSegment>> m_snapshot;
    // The lesson's revision of the segments frozen in m_snapshot.
    qint64 m_snapshotRevision = 0;
    bool m_keyboardRequest = false;
    std::optional<QUuid> m_lessonID;
    std::optional<WordSelection> m_hovered;
    // Whether the pointer was on the open word when it opened.
    bool m_openedUnderPointer = false;
    // The word last closed while the pointer was on it. The popup of an open word lies over the
    // word and hides it from the pointer, so when it closes the pointer comes back to the word
    // without having moved; only leaving the word (or reaching another) lets it open again.
    std::optional<WordSelection> m_dismissed;
    Clock &m_clock;
    const bool m_dismissOnExternalClick = true;
    std::function<void()> m_dismissPresentation;
    bool m_lifecycleCheckPending = false;
    bool m_hasWords = false;
    // The hover delay's job; advanced whenever the pointer's resting ends.
    AsyncScope m_hover;
    // The lifecycle check, which ends only with the controller.
    AsyncScope m_jobs;
};

} // namespace tarvex
