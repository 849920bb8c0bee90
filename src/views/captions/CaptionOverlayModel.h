#pragma once

#include "views/captions/CaptionOverlayRows.h"

#include <QObject>
#include <QStringList>

namespace tarvex {

class CaptionOverlayController;

// What the floating panel's card shows and does, for its QML view: the control row's states, the
// notices, the newest caption lines with the preferences applied, and the actions of its buttons
// and resize handle. Everything is read from the overlay controller, its session, preferences and
// look-up; `changed` and `rowsChanged` follow them. Main thread only.
class CaptionOverlayModel : public QObject
{
    Q_OBJECT
    // Whether the panel is shown, and whether it has the keyboard.
    Q_PROPERTY(bool panelShown READ panelShown NOTIFY panelShownChanged)
    Q_PROPERTY(bool keyboardFocus READ keyboardFocus NOTIFY keyboardFocusChanged)
    Q_PROPERTY(QObject *lookup READ lookupObject CONSTANT)
    Q_PROPERTY(QString phaseTitle READ phaseTitle NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(int resumeWaitSeconds READ resumeWaitSeconds NOTIFY changed)
    Q_PROPERTY(bool canPauseOrResume READ canPauseOrResume NOTIFY changed)
    Q_PROPERTY(bool canEnd READ canEnd NOTIFY changed)
    Q_PROPERTY(bool wordOpen READ wordOpen NOTIFY changed)
    Q_PROPERTY(bool offersLookUp READ offersLookUp NOTIFY changed)
    Q_PROPERTY(QStringList noticeKeys READ noticeKeys NOTIFY changed)
    Q_PROPERTY(QString placeholderKey READ placeholderKey NOTIFY rowsChanged)
    // The caption rows as a list model that changes in place, for the panel's caption stack.
    Q_PROPERTY(QObject *rowModel READ rowModel CONSTANT)
    Q_PROPERTY(double sourceFontSize READ sourceFontSize NOTIFY changed)
    Q_PROPERTY(double translationFontSize READ translationFontSize NOTIFY changed)
    Q_PROPERTY(double backdropOpacity READ backdropOpacity NOTIFY changed)

public:
    // The room around the caption stack inside the card: the control row (22), the spacing under
    // it (8) and the card's top and bottom padding (12 and 32).
    static constexpr double chromeHeight = 74;

    // `controller` must outlive the model.
    explicit CaptionOverlayModel(CaptionOverlayController &controller, QObject *parent = nullptr);

    bool panelShown() const;
    bool keyboardFocus() const;
    QObject *lookupObject() const;
    // The phase's title key (its Simplified Chinese wording).
    QString phaseTitle() const;
    bool live() const;
    QString elapsedText() const;
    // The seconds of the resume wait to show, or 0 when none is shown.
    int resumeWaitSeconds() const;
    bool canPauseOrResume() const;
    bool canEnd() const;
    bool wordOpen() const;
    // Whether source words are shown, so that the look-up button belongs in the row.
    bool offersLookUp() const;
    // The message keys of the lesson's notice and of the classroom's, each once.
    QStringList noticeKeys() const;
    // The key of the text shown in place of captions, or empty when there are captions.
    QString placeholderKey() const;
    QObject *rowModel() { return &m_rowModel; }
    double sourceFontSize() const;
    double translationFontSize() const;
    double backdropOpacity() const;

    // Pauses a live lesson, else resumes one that can.
    Q_INVOKABLE void pauseOrResume();
    // Hides the panel and ends the lesson, in the phases where ending is offered.
    Q_INVOKABLE void endLesson();
    Q_INVOKABLE void hidePanel();
    Q_INVOKABLE void backToLatest();
    Q_INVOKABLE void bringMainWindowToFront();
    // The caption stack measured `height`: remembered, and passed to a shown panel with the room
    // around the stack.
    Q_INVOKABLE void fit(double height);
    Q_INVOKABLE void resize(double widthDelta, double heightDelta);
    Q_INVOKABLE void endResize();
    // One step of the resize handle's arrow keys (or an accessibility adjustment).
    Q_INVOKABLE void resizeStep(double widthDelta, double heightDelta);

signals:
    void changed();
    void rowsChanged();
    void panelShownChanged();
    void keyboardFocusChanged();

private:
    void captionDisplayChanged();
    // One map per offered segment: id, clock, source, sourceConfirmed, confirmedPrefixLength,
    // showSource, translation, showTranslation, translationPrimary, translationPlaceholder.
    QList<QVariantMap> rowMaps() const;

    CaptionOverlayController &m_controller;
    CaptionOverlayRows m_rowModel;
};

} // namespace tarvex
