#pragma once

#include "audio/AudioCaptureRequest.h"
#include "audio/AudioInputController.h"
#include "audio/AudioInputFailure.h"
#include "classroom/ClassroomService.h"
#include "lesson/CaptionNotice.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "views/lesson/ReadingFollow.h"
#include "views/lesson/ReadingListModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace tarvex {

class AppPreferences;
class CaptionOverlayController;
class SessionCoordinator;
class WordLookupController;

// What the classroom screen shows of a running lesson and what its controls do: the header (the
// lesson's languages and source, the text-saving note, the usage line, the phase, the elapsed
// time and the control row), the banners (the caption notice, the service's control state, a
// failed record save), and the reading list with its following. Everything is read from the
// coordinator, the classroom service, the overlay controller and the main window's look-up; each
// button calls one of their operations. The only work of its own is the audio-source switch,
// one at a time.
//
// Fixed texts are given as keys with their arguments (the QML looks them up with Lang.t so they
// follow the language at once); the language and input descriptions come composed in the
// interface language. Main thread only.
class ClassroomViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")

    Q_PROPERTY(QObject *lookup READ lookupObject CONSTANT)
    Q_PROPERTY(QObject *audio READ audioObject CONSTANT)
    Q_PROPERTY(tarvex::ReadingListModel *rows READ rows CONSTANT)
    Q_PROPERTY(tarvex::ReadingFollow *follow READ follow CONSTANT)

    // The header.
    Q_PROPERTY(bool hasConfiguration READ hasConfiguration NOTIFY changed)
    Q_PROPERTY(QString languageLine READ languageLine NOTIFY changed)
    Q_PROPERTY(bool showsSourcePicker READ showsSourcePicker NOTIFY changed)
    Q_PROPERTY(QString inputLine READ inputLine NOTIFY changed)
    Q_PROPERTY(QString savingNoteKey READ savingNoteKey NOTIFY changed)
    Q_PROPERTY(QString usageKey READ usageKey NOTIFY changed)
    Q_PROPERTY(QVariantList usageArguments READ usageArguments NOTIFY changed)

    // The control row.
    Q_PROPERTY(QString phaseTitle READ phaseTitle NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(bool offersLookUp READ offersLookUp NOTIFY changed)
    Q_PROPERTY(bool canPauseOrResume READ canPauseOrResume NOTIFY changed)
    Q_PROPERTY(bool canEnd READ canEnd NOTIFY changed)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY changed)
    Q_PROPERTY(bool canShowOverlay READ canShowOverlay NOTIFY changed)

    // The audio-source picker.
    Q_PROPERTY(
        bool allowSourceSwitch READ allowSourceSwitch WRITE setAllowSourceSwitch NOTIFY changed)
    Q_PROPERTY(bool sourceEnabled READ sourceEnabled NOTIFY changed)
    Q_PROPERTY(bool sourceChanging READ sourceChanging NOTIFY changed)
    Q_PROPERTY(QString sourceFailureKey READ sourceFailureKey NOTIFY changed)
    Q_PROPERTY(bool sourceSwitchRunning READ sourceSwitchRunning NOTIFY changed)
    // The picker's current source (an optional AudioCaptureRequest) and the last switch's failure
    // (an optional AudioInputFailure), as the picker takes them.
    Q_PROPERTY(QVariant currentSource READ currentSourceValue NOTIFY changed)
    Q_PROPERTY(QVariant sourceFailureValue READ sourceFailureValue NOTIFY changed)

    // The banners.
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY changed)
    Q_PROPERTY(QString noticeKey READ noticeKey NOTIFY changed)
    Q_PROPERTY(QVariantList noticeArguments READ noticeArguments NOTIFY changed)
    Q_PROPERTY(bool offersNoticeRetry READ offersNoticeRetry NOTIFY changed)
    Q_PROPERTY(bool canResume READ canResume NOTIFY changed)
    Q_PROPERTY(bool showsServerBanner READ showsServerBanner NOTIFY changed)
    Q_PROPERTY(QString serverKey READ serverKey NOTIFY changed)
    Q_PROPERTY(QVariantList serverArguments READ serverArguments NOTIFY changed)
    Q_PROPERTY(bool refreshingControl READ refreshingControl NOTIFY changed)
    Q_PROPERTY(bool showsSaveFailure READ showsSaveFailure NOTIFY changed)
    Q_PROPERTY(bool savingRecord READ savingRecord NOTIFY changed)

public:
    // The horizontal inset of the screen's bands for a width.
    static double inset(double width) { return width < 760 ? 24 : 48; }
    Q_INVOKABLE double insetFor(double width) const { return inset(width); }

    // `session`, `overlay` (the floating panel's controller), `lookup` (the main window's, over
    // all segments) and `preferences` must outlive the model; `audio` and `production` are
    // optional and watched.
    ClassroomViewModel(SessionCoordinator &session, CaptionOverlayController &overlay,
                       WordLookupController &lookup, AppPreferences &preferences,
                       AudioInputController *audio, ClassroomService *production,
                       QObject *parent = nullptr);
    ~ClassroomViewModel() override;

    QObject *lookupObject() const;
    QObject *audioObject() const;
    ReadingListModel *rows() const { return m_rows; }
    ReadingFollow *follow() const { return m_follow; }

    bool hasConfiguration() const;
    QString languageLine() const;
    bool showsSourcePicker() const;
    QString inputLine() const;
    QString savingNoteKey() const;
    QString usageKey() const;
    QVariantList usageArguments() const;

    QString phaseTitle() const;
    bool live() const;
    QString elapsedText() const;
    bool offersLookUp() const;
    bool canPauseOrResume() const;
    bool canEnd() const;
    bool overlayVisible() const;
    bool canShowOverlay() const;

    bool allowSourceSwitch() const { return m_allowSourceSwitch; }
    void setAllowSourceSwitch(bool allow);
    bool sourceEnabled() const;
    bool sourceChanging() const;
    const std::optional<AudioInputFailure> &sourceFailure() const { return m_sourceFailure; }
    QString sourceFailureKey() const;
    bool sourceSwitchRunning() const { return m_sourceTask.has_value(); }
    // The lesson's current audio source, as the picker shows it.
    std::optional<AudioCaptureRequest> currentAudioRequest() const;

    bool hasNotice() const;
    QString noticeKey() const;
    QVariantList noticeArguments() const;
    bool offersNoticeRetry() const;
    bool canResume() const;
    bool showsServerBanner() const;
    QString serverKey() const;
    QVariantList serverArguments() const;
    bool refreshingControl() const;
    bool showsSaveFailure() const;
    bool savingRecord() const;

    Q_INVOKABLE void pauseOrResume();
    Q_INVOKABLE void end();
    Q_INVOKABLE void toggleOverlay();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void refreshServerState();
    Q_INVOKABLE void retryRecordSave();
    // Starts switching the lesson's audio to `request`; ignored while a switch runs.
    void selectAudioSource(const AudioCaptureRequest &request);
    // The picker's choice, an AudioCaptureRequest; anything else is ignored.
    Q_INVOKABLE void selectSource(const QVariant &request);
    QVariant currentSourceValue() const;
    QVariant sourceFailureValue() const;
    // The reading list's pinned-reading button: closes the look-up and follows again.
    Q_INVOKABLE void closeLookUpAndFollow();

    // The screen came on screen, or went: its reading state starts afresh each time, and an
    // open look-up does not outlive it.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

signals:
    void changed();
    void elapsedChanged();

private:
    // A text key with its arguments.
    struct Text
    {
        QString key;
        QVariantList arguments;
    };
    std::optional<Text> waitMessage() const;
    std::optional<Text> noticeText(CaptionNotice notice) const;
    std::optional<Text> serverText() const;
    void phaseChanged();
    void captionDisplayChanged();
    void lookupSelectionChanged();
    void finishSourceSwitch(std::optional<AudioInputFailure> failure);

    SessionCoordinator &m_session;
    CaptionOverlayController &m_overlay;
    WordLookupController &m_lookup;
    AppPreferences &m_preferences;
    const QPointer<AudioInputController> m_audio;
    const QPointer<ClassroomService> m_production;
    ReadingListModel *m_rows;
    ReadingFollow *m_follow;
    bool m_allowSourceSwitch = false;
    std::optional<AudioInputFailure> m_sourceFailure;
    std::optional<JobHandle<std::optional<AudioInputFailure>>> m_sourceTask;
    // The source switches; never advanced, so a switch ends only with the screen.
    AsyncScope m_jobs;
};

} // namespace tarvex
