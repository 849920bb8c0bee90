/*
 * Translates between the settings screen's controls and the stored preferences, the lesson's phase
 * and the audio input test. Getters compute their answers afresh from those sources and cache
 * nothing, so one changed signal makes QML read all the properties again, while the fast meter
 * levels have a signal of their own. Enum choices cross to QML as positions in allCases, converted
 * by indexOf and caseAt. A new input or microphone goes through storeAfterStop, which waits for
 * the input test to stop before writing. m_audio becomes null when the controller is destroyed, so
 * it is tested before use.
 */
#include "views/settings/SettingsViewModel.h"

#include "audio/AudioInputController.h"
#include "audio/NativeAudioPermissions.h"
#include "controls/Design.h"
#include "lesson/AppPreferences.h"
#include "lesson/LessonLanguage.h"
#include "lesson/LiveCaptionSource.h"
#include "support/IcuText.h"
#include "support/async/MainExecutor.h"

#include <QLocale>

#include <unicode/numfmt.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvex {

namespace {

// The screen's wide layout, with the preview in a column of its own, from this width on.
constexpr double wideWidth = 880;

// Gives the fallback for an index outside the list, such as -1 for no selection. Setters pass the
// current value as the fallback, so a bad index writes back what is already stored.
template <class E>
E caseAt(int index, E fallback)
{
    const QList<E> cases = allCases<E>();
    return index >= 0 && index < cases.size() ? cases.at(index) : fallback;
}

// The inverse of caseAt; a value not listed in allCases gives -1. Reordering allCases changes
// which row each index means to QML.
template <class E>
int indexOf(E value)
{
    return int(allCases<E>().indexOf(value));
}

// `share` (0.2) as a whole percentage ("20%") in the system locale.
QString systemPercent(double share)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = IcuText::locale(QLocale::system().bcp47Name());
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(locale, status));
    // ICU reports errors through status instead of throwing. Without a formatter the share is
    // rounded by hand, so 0.2 still reads 20%, though without the locale's digits or spacing.
    if (U_FAILURE(status) || !format)
        return QString::number(qRound(share * 100)) + u'%';
    // The percent format multiplies by 100 itself. With no fraction digits, the
    // 0.19999999999999996 left by 1 - 0.8 reads as 20%.
    format->setMaximumFractionDigits(0);
    icu::UnicodeString formatted;
    format->format(share, formatted);
    // Both string types hold UTF-16, so the buffer can be copied as it is. The length is passed
    // because getBuffer does not promise a terminating null.
    return QString(reinterpret_cast<const QChar *>(formatted.getBuffer()), formatted.length());
}

bool permissionRelated(const std::optional<AudioInputFailure> &failure)
{
    return failure && (*failure == AudioInputFailure::microphonePermission ||
                       *failure == AudioInputFailure::systemPermission ||
                       *failure == AudioInputFailure::restartRequired);
}

} // namespace

SettingsViewModel::SettingsViewModel(AppPreferences &preferences, LiveCaptionSource &session,
                                     AudioInputController &audio,
                                     NativeAudioPermissions &permissions, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_session(session), m_audio(&audio),
      m_permissions(permissions), m_jobs(mainExecutor())
{
    // The braced list deduces a single type, so the signals in it must share one signature. A
    // preference shown on the screen needs its signal here, or its QML bindings keep the old
    // value.
    for (auto signal :
         {&AppPreferences::inputChanged, &AppPreferences::microphoneChanged,
          &AppPreferences::sourceLanguageChanged, &AppPreferences::targetLanguageChanged,
          &AppPreferences::interfaceLanguageChanged, &AppPreferences::captionDisplayChanged,
          &AppPreferences::appearanceChanged, &AppPreferences::sourceFontSizeChanged,
          &AppPreferences::translationFontSizeChanged,
          &AppPreferences::overlayBackgroundOpacityChanged})
        connect(&preferences, signal, this, &SettingsViewModel::changed);
    connect(&session, &LiveCaptionSource::phaseChanged, this, &SettingsViewModel::changed);
    for (auto signal :
         {&AudioInputController::phaseChanged, &AudioInputController::devicesChanged,
          &AudioInputController::defaultUIDChanged, &AudioInputController::enumerationFailedChanged,
          &AudioInputController::failureChanged, &AudioInputController::statusMessageChanged})
        connect(&audio, signal, this, &SettingsViewModel::changed);
    // The levels change with every frame: they wake only the meter.
    connect(&audio, &AudioInputController::rmsChanged, this, &SettingsViewModel::levelsChanged);
    connect(&audio, &AudioInputController::peakChanged, this, &SettingsViewModel::levelsChanged);
}

bool SettingsViewModel::isWide(double width)
{
    return width >= wideWidth;
}

double SettingsViewModel::sidePadding(double width)
{
    return Design::pagePadding(width, wideWidth);
}

double SettingsViewModel::meterLevelFor(float rms)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0, along with
    // zero and negative levels that have no usable logarithm.
    if (!(rms > 0))
        return 0;
    // Converts the amplitude to decibels and maps -60 to 0 dB onto 0 to 1: an rms of 0.1 is -20
    // dB, which gives 40 / 60, about 0.67. The clamp below handles quieter levels and those above
    // full scale.
    const double level = (20 * std::log10(double(rms)) + 60) / 60;
    return std::clamp(level, 0.0, 1.0);
}

InterfaceLanguage SettingsViewModel::language() const
{
    return m_preferences.interfaceLanguage();
}

// -- Reading settings --------------------------------------------------------------------------

int SettingsViewModel::captionDisplay() const
{
    return indexOf(m_preferences.captionDisplay());
}

void SettingsViewModel::setCaptionDisplay(int value)
{
    m_preferences.setCaptionDisplay(caseAt(value, m_preferences.captionDisplay()));
}

// Tests for the one mode that hides this sample. showsTranslationSample tests for the opposite
// mode, so at least one of the two samples is visible in any mode.
bool SettingsViewModel::showsSourceSample() const
{
    return m_preferences.captionDisplay() != CaptionDisplay::translation;
}

bool SettingsViewModel::showsTranslationSample() const
{
    return m_preferences.captionDisplay() != CaptionDisplay::source;
}

double SettingsViewModel::sourceFontSize() const
{
    return m_preferences.sourceFontSize();
}

double SettingsViewModel::translationFontSize() const
{
    return m_preferences.translationFontSize();
}

QString SettingsViewModel::pointsText(double size) const
{
    // The fraction is dropped, not rounded: a stored 22.7 reads 22.
    return text(language(), QStringLiteral("%d pt"), {qint64(std::trunc(size))});
}

QString SettingsViewModel::sourceFontText() const
{
    return pointsText(sourceFontSize());
}

QString SettingsViewModel::translationFontText() const
{
    return pointsText(translationFontSize());
}

double SettingsViewModel::overlayOpacity() const
{
    return m_preferences.overlayBackgroundOpacity();
}

double SettingsViewModel::transparency() const
{
    return 1 - overlayOpacity();
}

QString SettingsViewModel::transparencyText() const
{
    // In the user's own locale, not the interface language's.
    return systemPercent(transparency());
}

void SettingsViewModel::moveSourceFontSize(double value)
{
    // std::round takes halves away from zero.
    m_preferences.setSourceFontSize(std::round(value));
}

// A slider at 22.5 passes on 23, so pointsText has no fraction to drop from a size chosen here.
void SettingsViewModel::moveTranslationFontSize(double value)
{
    m_preferences.setTranslationFontSize(std::round(value));
}

void SettingsViewModel::moveTransparency(double value)
{
    m_preferences.setOverlayBackgroundOpacity(1 - value);
}

// -- Interface settings ------------------------------------------------------------------------

int SettingsViewModel::appearance() const
{
    return indexOf(m_preferences.appearance());
}

void SettingsViewModel::setAppearance(int value)
{
    m_preferences.setAppearance(caseAt(value, m_preferences.appearance()));
}

int SettingsViewModel::interfaceLanguage() const
{
    return indexOf(language());
}

void SettingsViewModel::setInterfaceLanguage(int value)
{
    m_preferences.setInterfaceLanguage(caseAt(value, language()));
}

// Follows a language switch at once, because interfaceLanguageChanged is forwarded as changed.
double SettingsViewModel::rowLabelWidth() const
{
    return language() == InterfaceLanguage::english ? 136 : 112;
}

// -- Lesson defaults ---------------------------------------------------------------------------

bool SettingsViewModel::locked() const
{
    const SessionPhase phase = m_session.phase();
    // Lists the unlocked phases rather than the locked ones, so a phase added later locks the
    // lesson controls by default.
    return phase != SessionPhase::ready && phase != SessionPhase::ended;
}

// A starting or running test does not disable the controls, since choosing a new input stops it
// first; only the stopping phase does.
bool SettingsViewModel::lessonControlsEnabled() const
{
    return !locked() && m_audio && m_audio->phase() != AudioTestPhase::stopping;
}

int SettingsViewModel::input() const
{
    return indexOf(m_preferences.input());
}

// Returns at once and stores later from a task. The captures live in the closure and not in the
// coroutine's frame, so the closure has to stay alive until the task ends.
void SettingsViewModel::storeAfterStop(std::function<void(AppPreferences &)> store)
{
    m_jobs.spawn([this, store]() -> Task<void> {
        // With the controller gone there is no test to wait for, and the choice is stored straight
        // away.
        if (m_audio)
            co_await m_audio->stopAndWait();
        store(m_preferences);
    });
}

void SettingsViewModel::chooseInput(int value)
{
    const LessonInput input = caseAt(value, m_preferences.input());
    storeAfterStop([input](AppPreferences &preferences) { preferences.setInput(input); });
}

// Defines the row order that microphoneTitles, microphoneIndex and chooseMicrophone share. Row 0
// is the system default, so with two devices the second one is row 2.
QList<MicrophoneSelection> SettingsViewModel::microphoneChoices() const
{
    QList<MicrophoneSelection> choices{MicrophoneSelection::systemDefault()};
    if (m_audio) {
        for (const AudioInputDevice &device : m_audio->devices())
            choices.append(MicrophoneSelection::device(device.uid));
    }
    const MicrophoneSelection stored = m_preferences.microphone();
    // Keeps a disconnected device in the list, so that microphoneIndex still finds the stored
    // selection.
    if (!choices.contains(stored))
        choices.append(stored);
    return choices;
}

QStringList SettingsViewModel::microphoneTitles() const
{
    QStringList titles;
    const std::optional<AudioInputDevice> fallback =
        m_audio ? m_audio->resolvedDevice(MicrophoneSelection::systemDefault()) : std::nullopt;
    titles.append(fallback ? text(language(), QStringLiteral("系统默认输入：%@"), {fallback->name})
                           : localized(language(), QStringLiteral("系统默认输入（不可用）")));
    if (m_audio) {
        for (const AudioInputDevice &device : m_audio->devices())
            titles.append(device.name);
    }
    // Titles so far cover the default and the connected devices. With two devices that makes 3; a
    // fourth choice can only be the stored device that is missing, which gets this title.
    if (titles.size() < microphoneChoices().size())
        titles.append(localized(language(), QStringLiteral("所选设备不可用")));
    return titles;
}

int SettingsViewModel::microphoneIndex() const
{
    return int(microphoneChoices().indexOf(m_preferences.microphone()));
}

void SettingsViewModel::chooseMicrophone(int index)
{
    const QList<MicrophoneSelection> choices = microphoneChoices();
    if (index < 0 || index >= choices.size())
        return;
    // Captures the selection and not the index, because the device list may change during the wait
    // and shift the rows.
    const MicrophoneSelection choice = choices.at(index);
    storeAfterStop([choice](AppPreferences &preferences) { preferences.setMicrophone(choice); });
}

QString SettingsViewModel::deviceNote() const
{
    if (!m_audio)
        return {};
    // Checked before the empty list, so that a failed reading is not reported as having no
    // microphone connected.
    if (m_audio->enumerationFailed())
        return QStringLiteral("无法读取输入设备。请重新检查。");
    if (m_audio->devices().empty())
        return QStringLiteral("未找到可用麦克风。请连接输入设备。");
    return {};
}

int SettingsViewModel::sourceLanguage() const
{
    return indexOf(m_preferences.sourceLanguage());
}

void SettingsViewModel::setSourceLanguage(int value)
{
    m_preferences.setSourceLanguage(caseAt(value, m_preferences.sourceLanguage()));
}

int SettingsViewModel::targetLanguage() const
{
    return indexOf(m_preferences.targetLanguage());
}

void SettingsViewModel::setTargetLanguage(int value)
{
    m_preferences.setTargetLanguage(caseAt(value, m_preferences.targetLanguage()));
}

// Walks the same order as indexOf and caseAt, so the key at position n names the language that
// index n selects.
QStringList SettingsViewModel::languageKeys()
{
    QStringList keys;
    for (LessonLanguage language : allCases<LessonLanguage>())
        keys.append(labelKey(language));
    return keys;
}

// -- Input test --------------------------------------------------------------------------------

QString SettingsViewModel::testButtonTitle() const
{
    return m_audio && m_audio->phase() != AudioTestPhase::idle ? QStringLiteral("停止测试")
                                                               : QStringLiteral("测试输入");
}

bool SettingsViewModel::testButtonEnabled() const
{
    if (!m_audio)
        return false;
    // Disabled in one case only: no test is under way, the input is the microphone and the stored
    // choice resolves to no device. A test already under way can therefore still be stopped after
    // its device disappears.
    return !(m_audio->phase() == AudioTestPhase::idle &&
             m_preferences.input() == LessonInput::microphone &&
             !m_audio->resolvedDevice(m_preferences.microphone()));
}

double SettingsViewModel::meterLevel() const
{
    return m_audio ? meterLevelFor(m_audio->rms()) : 0;
}

QString SettingsViewModel::meterValueText() const
{
    const float peak = m_audio ? m_audio->peak() : 0;
    // Truncates, so a peak of 0.857 reads 85, and the doubled percent sign in the format prints a
    // single one.
    return text(language(), QStringLiteral("峰值 %d%%"), {qint64(std::trunc(double(peak) * 100))});
}

bool SettingsViewModel::showsActivity() const
{
    return m_audio && (m_audio->phase() == AudioTestPhase::starting ||
                       m_audio->phase() == AudioTestPhase::stopping);
}

QString SettingsViewModel::statusMessage() const
{
    return m_audio ? m_audio->statusMessage() : QString();
}

bool SettingsViewModel::statusIsFailure() const
{
    return m_audio && m_audio->failure().has_value();
}

bool SettingsViewModel::recheckEnabled() const
{
    return m_audio && m_audio->phase() == AudioTestPhase::idle;
}

bool SettingsViewModel::offersSystemSettings() const
{
    return m_audio && permissionRelated(m_audio->failure());
}

// Starts with the stored input and microphone; a choice still waiting in storeAfterStop is not
// used yet.
void SettingsViewModel::pressTestButton()
{
    if (!m_audio)
        return;
    // Stopping ends only the input test's own capture; a lesson's is never stopped from here.
    if (m_audio->phase() != AudioTestPhase::idle)
        m_audio->stopTest();
    else
        m_audio->start(m_preferences.input(), m_preferences.microphone());
}

void SettingsViewModel::recheck()
{
    if (!m_audio)
        return;
    m_audio->refreshDevices();
    m_audio->recheckPermission(m_preferences.input());
}

void SettingsViewModel::openSystemSettings()
{
    m_permissions.openSettings(m_preferences.input());
}

void SettingsViewModel::screenShown()
{
    if (m_audio)
        m_audio->refreshDevices();
}

void SettingsViewModel::screenHidden()
{
    if (m_audio)
        m_audio->stopTest();
}

} // namespace tarvex
