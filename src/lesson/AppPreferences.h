#pragma once

#include "lesson/AppAppearance.h"
#include "lesson/CaptionDisplay.h"
#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonInput.h"
#include "lesson/LessonLanguage.h"
#include "lesson/MicrophoneSelection.h"

#include <QObject>
#include <QStringList>

namespace tarvex {

class DefaultsStore;
class DefaultsValue;

// The user's lasting choices. Read once from the defaults store at creation; every change is
// written back at once under its "tarvex.preferences." key. Changes other processes make to the
// store are not seen until the next start. Main thread only.
class AppPreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tarvex::LessonInput input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(tarvex::MicrophoneSelection microphone READ microphone WRITE setMicrophone NOTIFY
                   microphoneChanged)
    Q_PROPERTY(tarvex::LessonLanguage sourceLanguage READ sourceLanguage WRITE setSourceLanguage
                   NOTIFY sourceLanguageChanged)
    Q_PROPERTY(tarvex::LessonLanguage targetLanguage READ targetLanguage WRITE setTargetLanguage
                   NOTIFY targetLanguageChanged)
    Q_PROPERTY(tarvex::InterfaceLanguage interfaceLanguage READ interfaceLanguage WRITE
                   setInterfaceLanguage NOTIFY interfaceLanguageChanged)
    Q_PROPERTY(tarvex::CaptionDisplay captionDisplay READ captionDisplay WRITE setCaptionDisplay
                   NOTIFY captionDisplayChanged)
    Q_PROPERTY(tarvex::AppAppearance appearance READ appearance WRITE setAppearance NOTIFY
                   appearanceChanged)
    Q_PROPERTY(double sourceFontSize READ sourceFontSize WRITE setSourceFontSize NOTIFY
                   sourceFontSizeChanged)
    Q_PROPERTY(double translationFontSize READ translationFontSize WRITE setTranslationFontSize
                   NOTIFY translationFontSizeChanged)
    Q_PROPERTY(double overlayBackgroundOpacity READ overlayBackgroundOpacity WRITE
                   setOverlayBackgroundOpacity NOTIFY overlayBackgroundOpacityChanged)

public:
    static constexpr double defaultSourceFontSize = 22;
    static constexpr double defaultTranslationFontSize = 24;
    static constexpr double minimumFontSize = 16;
    static constexpr double maximumFontSize = 40;
    static constexpr double defaultOverlayBackgroundOpacity = 0.8;
    static constexpr double minimumOverlayBackgroundOpacity = 0.4;
    static constexpr double maximumOverlayBackgroundOpacity = 1.0;

    // preferredLanguages: the user's languages, most preferred first; they choose the interface
    // language when none is stored. Writes only the microphone key (in its current form) and
    // removes the microphone key of an earlier version.
    AppPreferences(DefaultsStore &storage, const QStringList &preferredLanguages,
                   QObject *parent = nullptr);

    DefaultsStore &storage() const { return m_storage; }

    LessonInput input() const { return m_input; }
    MicrophoneSelection microphone() const { return m_microphone; }
    LessonLanguage sourceLanguage() const { return m_sourceLanguage; }
    LessonLanguage targetLanguage() const { return m_targetLanguage; }
    InterfaceLanguage interfaceLanguage() const { return m_interfaceLanguage; }
    CaptionDisplay captionDisplay() const { return m_captionDisplay; }
    AppAppearance appearance() const { return m_appearance; }
    double sourceFontSize() const { return m_sourceFontSize; }
    double translationFontSize() const { return m_translationFontSize; }
    double overlayBackgroundOpacity() const { return m_overlayBackgroundOpacity; }

    // Every setter writes its key, even when the value is unchanged; observers hear only of real
    // changes. The sizes and the opacity are kept in range: a value that is not finite becomes
    // the default, others are clamped.
    void setInput(LessonInput value);
    void setMicrophone(const MicrophoneSelection &value);
    void setSourceLanguage(LessonLanguage value);
    void setTargetLanguage(LessonLanguage value);
    void setInterfaceLanguage(InterfaceLanguage value);
    void setCaptionDisplay(CaptionDisplay value);
    void setAppearance(AppAppearance value);
    void setSourceFontSize(double value);
    void setTranslationFontSize(double value);
    void setOverlayBackgroundOpacity(double value);

signals:
    void inputChanged();
    void microphoneChanged();
    void sourceLanguageChanged();
    void targetLanguageChanged();
    void interfaceLanguageChanged();
    void captionDisplayChanged();
    void appearanceChanged();
    void sourceFontSizeChanged();
    void translationFontSizeChanged();
    void overlayBackgroundOpacityChanged();

private:
    template <typename T>
    void assign(T &field, const T &value, const QString &key, const DefaultsValue &stored,
                void (AppPreferences::*changed)());

    DefaultsStore &m_storage;
    LessonInput m_input;
    MicrophoneSelection m_microphone;
    LessonLanguage m_sourceLanguage;
    LessonLanguage m_targetLanguage;
    InterfaceLanguage m_interfaceLanguage;
    CaptionDisplay m_captionDisplay;
    AppAppearance m_appearance;
    double m_sourceFontSize;
    double m_translationFontSize;
    double m_overlayBackgroundOpacity;
};

} // namespace tarvex
