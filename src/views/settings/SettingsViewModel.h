#pragma once

#include "lesson/InterfaceLanguage.h"
#include "lesson/MicrophoneSelection.h"
#include "support/async/AsyncScope.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace tarvex {

class AppPreferences;
class AudioInputController;
class LiveCaptionSource;
class NativeAudioPermissions;

// What the settings screen shows and writes. The screen keeps no settings of its own: every
// control reads and writes the user's preferences through this model, which turns the controls'
// values into preference values (rounded font sizes, transparency as the complement of the
// panel's opacity) and composes the texts that carry numbers or device names in the interface
// language. Fixed texts are given as their keys, which the QML looks up with Lang.t.
//
// The lesson section reads the running lesson's phase and drives the input test of the audio
// input controller. A new input kind or microphone is stored only once a running input test has
// stopped. Main thread only.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")

    // The reading settings and previews.
    Q_PROPERTY(int captionDisplay READ captionDisplay WRITE setCaptionDisplay NOTIFY changed)
    Q_PROPERTY(bool showsSourceSample READ showsSourceSample NOTIFY changed)
    Q_PROPERTY(bool showsTranslationSample READ showsTranslationSample NOTIFY changed)
    Q_PROPERTY(double sourceFontSize READ sourceFontSize NOTIFY changed)
    Q_PROPERTY(double translationFontSize READ translationFontSize NOTIFY changed)
    Q_PROPERTY(QString sourceFontText READ sourceFontText NOTIFY changed)
    Q_PROPERTY(QString translationFontText READ translationFontText NOTIFY changed)
    Q_PROPERTY(double overlayOpacity READ overlayOpacity NOTIFY changed)
    Q_PROPERTY(double transparency READ transparency NOTIFY changed)
    Q_PROPERTY(QString transparencyText READ transparencyText NOTIFY changed)

    // The interface settings.
    Q_PROPERTY(int appearance READ appearance WRITE setAppearance NOTIFY changed)
    Q_PROPERTY(
        int interfaceLanguage READ interfaceLanguage WRITE setInterfaceLanguage NOTIFY changed)
    Q_PROPERTY(double rowLabelWidth READ rowLabelWidth NOTIFY changed)

    // The lesson defaults.
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool lessonControlsEnabled READ lessonControlsEnabled NOTIFY changed)
    Q_PROPERTY(int input READ input NOTIFY changed)
    Q_PROPERTY(QStringList microphoneTitles READ microphoneTitles NOTIFY changed)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY changed)
    Q_PROPERTY(QString deviceNote READ deviceNote NOTIFY changed)
    Q_PROPERTY(int sourceLanguage READ sourceLanguage WRITE setSourceLanguage NOTIFY changed)
    Q_PROPERTY(int targetLanguage READ targetLanguage WRITE setTargetLanguage NOTIFY changed)

    // The input test.
    Q_PROPERTY(QString testButtonTitle READ testButtonTitle NOTIFY changed)
    Q_PROPERTY(bool testButtonEnabled READ testButtonEnabled NOTIFY changed)
    Q_PROPERTY(double meterLevel READ meterLevel NOTIFY levelsChanged)
    Q_PROPERTY(QString meterValueText READ meterValueText NOTIFY levelsChanged)
    Q_PROPERTY(bool showsActivity READ showsActivity NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(bool statusIsFailure READ statusIsFailure NOTIFY changed)
    Q_PROPERTY(bool recheckEnabled READ recheckEnabled NOTIFY changed)
    Q_PROPERTY(bool offersSystemSettings READ offersSystemSettings NOTIFY changed)

public:
    // All must outlive the model. `session` is the running lesson (the session coordinator).
    SettingsViewModel(AppPreferences &preferences, LiveCaptionSource &session,
                      AudioInputController &audio, NativeAudioPermissions &permissions,
                      QObject *parent = nullptr);

    // The layout for the width the screen is given: wide from 880 points on.
    Q_INVOKABLE static bool isWide(double width);
    // The header's and the wide body's horizontal padding.
    Q_INVOKABLE static double sidePadding(double width);
    // The level meter's value for an RMS level: 0 at -60 dB or below, 1 at full scale.
    static double meterLevelFor(float rms);

    int captionDisplay() const;
    void setCaptionDisplay(int value);
    bool showsSourceSample() const;
    bool showsTranslationSample() const;
    double sourceFontSize() const;
    double translationFontSize() const;
    QString sourceFontText() const;
    QString translationFontText() const;
    double overlayOpacity() const;
    double transparency() const;
    QString transparencyText() const;
    // The sliders' moves: sizes are stored as whole numbers (halves away from zero), the
    // transparency as the opacity that leaves it.
    Q_INVOKABLE void moveSourceFontSize(double value);
    Q_INVOKABLE void moveTranslationFontSize(double value);
    Q_INVOKABLE void moveTransparency(double value);

    int appearance() const;
    void setAppearance(int value);
    int interfaceLanguage() const;
    void setInterfaceLanguage(int value);
    double rowLabelWidth() const;

    bool locked() const;
    bool lessonControlsEnabled() const;
    int input() const;
    // The input kind (0 microphone, 1 system audio); stored once a running test has stopped.
    Q_INVOKABLE void chooseInput(int value);
    // The microphone rows: the system default, each device, then the stored device when it is no
    // longer connected. Titles are in the interface language.
    QStringList microphoneTitles() const;
    int microphoneIndex() const;
    // The row at `index` of microphoneTitles; stored once a running test has stopped.
    Q_INVOKABLE void chooseMicrophone(int index);
    QString deviceNote() const;
    int sourceLanguage() const;
    void setSourceLanguage(int value);
    int targetLanguage() const;
    void setTargetLanguage(int value);
    // The keys of the lesson languages' names, in the pickers' order.
    Q_INVOKABLE static QStringList languageKeys();

    QString testButtonTitle() const;
    bool testButtonEnabled() const;
    double meterLevel() const;
    QString meterValueText() const;
    bool showsActivity() const;
    QString statusMessage() const;
    bool statusIsFailure() const;
    bool recheckEnabled() const;
    bool offersSystemSettings() const;
    Q_INVOKABLE void pressTestButton();
    Q_INVOKABLE void recheck();
    Q_INVOKABLE void openSystemSettings();

    // The screen became visible: the input devices are read again.
    Q_INVOKABLE void screenShown();
    // The screen is no longer visible: a running input test stops (a lesson's capture does not).
    Q_INVOKABLE void screenHidden();

signals:
    void changed();
    void levelsChanged();

private:
    InterfaceLanguage language() const;
    QString pointsText(double size) const;
    // The microphone choices in the order of microphoneTitles.
    QList<MicrophoneSelection> microphoneChoices() const;
    // Stores a choice once a running input test has stopped.
    void storeAfterStop(std::function<void(AppPreferences &)> store);

    AppPreferences &m_preferences;
    LiveCaptionSource &m_session;
    QPointer<AudioInputController> m_audio;
    NativeAudioPermissions &m_permissions;
    // The choices waiting for the input test to stop; never advanced.
    AsyncScope m_jobs;
};

} // namespace tarvex
