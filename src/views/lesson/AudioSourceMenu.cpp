/*
 * Builds a menu of audio sources and a level meter from an audio controller and a few values
 * pushed in by the caller. The list is rebuilt on each read: routes() fixes the order, entries()
 * turns it into display lines that carry route indexes, and select() looks such an index up again.
 * Setters emit only on a real change, and picking a source just emits a request, so the checked
 * line moves when the caller sets the new current source.
 */
#include "views/lesson/AudioSourceMenu.h"

#include "audio/AudioInputController.h"

namespace tarvex {

AudioSourceMenu::AudioSourceMenu(QObject *parent) : QObject(parent) { }

void AudioSourceMenu::setAudio(AudioInputController *audio)
{
    if (m_audio == audio)
        return;
    // The old controller may live on, so its connections are cut before the new one is stored;
    // otherwise its devices and levels would keep triggering updates here.
    for (const QMetaObject::Connection &connection : std::as_const(m_audioConnections))
        disconnect(connection);
    m_audioConnections.clear();
    m_audio = audio;
    if (audio) {
        m_audioConnections = {
            connect(audio, &AudioInputController::devicesChanged, this, &AudioSourceMenu::changed),
            connect(audio, &AudioInputController::defaultUIDChanged, this,
                    &AudioSourceMenu::changed),
            connect(audio, &AudioInputController::peakChanged, this,
                    &AudioSourceMenu::levelChanged),
            connect(audio, &AudioInputController::hasFramesChanged, this,
                    &AudioSourceMenu::levelChanged),
        };
    }
    // Both signals go out even for a null controller, because the device lines and the meter are
    // read from it and must fall back to their empty forms.
    emit changed();
    emit levelChanged();
}

void AudioSourceMenu::setCurrent(const AudioCaptureRequest &current)
{
    if (m_current == current)
        return;
    m_current = current;
    emit changed();
}

void AudioSourceMenu::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

void AudioSourceMenu::setChanging(bool changing)
{
    if (m_changing == changing)
        return;
    m_changing = changing;
    emit changed();
}

void AudioSourceMenu::setFailure(std::optional<AudioInputFailure> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit changed();
}

QVariant AudioSourceMenu::currentValue() const
{
    return QVariant::fromValue(m_current);
}

void AudioSourceMenu::setCurrentValue(const QVariant &value)
{
    // The type is compared exactly, without QVariant conversions. An empty optional and a value of
    // another type, such as undefined from QML, both end as a default-constructed request.
    if (value.metaType() == QMetaType::fromType<AudioCaptureRequest>())
        setCurrent(value.value<AudioCaptureRequest>());
    else if (value.metaType() == QMetaType::fromType<std::optional<AudioCaptureRequest>>())
        setCurrent(
            value.value<std::optional<AudioCaptureRequest>>().value_or(AudioCaptureRequest()));
    else
        setCurrent(AudioCaptureRequest());
}

QVariant AudioSourceMenu::failureValue() const
{
    return QVariant::fromValue(m_failure);
}

void AudioSourceMenu::setFailureValue(const QVariant &value)
{
    // The pointer cast is valid only because the metatype was just matched exactly. An optional is
    // passed on as it is, so an empty one clears the failure.
    if (value.metaType() == QMetaType::fromType<AudioInputFailure>())
        setFailure(*static_cast<const AudioInputFailure *>(value.constData()));
    else if (value.metaType() == QMetaType::fromType<std::optional<AudioInputFailure>>())
        setFailure(*static_cast<const std::optional<AudioInputFailure> *>(value.constData()));
    else
        setFailure(std::nullopt);
}

QString AudioSourceMenu::sourceTitle() const
{
    if (systemAudio())
        return QStringLiteral("系统音频");
    return m_current.device ? m_current.device->name : QStringLiteral("麦克风");
}

// Must mirror the branches of sourceTitle(): false only where that returns a device name, which
// would otherwise be looked up as a translation key.
bool AudioSourceMenu::sourceTitleIsKey() const
{
    return systemAudio() || !m_current.device;
}

QString AudioSourceMenu::explanation() const
{
    return systemAudio() ? QStringLiteral("采集电脑播放的声音")
                         : QStringLiteral("收听对麦克风说的话");
}

QString AudioSourceMenu::failureMessage() const
{
    return m_failure ? m_failure->message() : QString();
}

std::optional<AudioInputDevice> AudioSourceMenu::defaultDevice() const
{
    return m_audio ? m_audio->resolvedDevice(MicrophoneSelection::systemDefault()) : std::nullopt;
}

// The order is relied on by entries(): system audio at 0, then the default microphone if one
// resolves, then the listed devices. Without a controller only system audio remains.
QList<AudioCaptureRequest> AudioSourceMenu::routes() const
{
    QList<AudioCaptureRequest> routes{{LessonInput::systemAudio, std::nullopt}};
    if (const std::optional<AudioInputDevice> device = defaultDevice())
        routes.append({LessonInput::microphone, device});
    if (m_audio) {
        for (const AudioInputDevice &device : m_audio->devices())
            routes.append({LessonInput::microphone, device});
    }
    return routes;
}

QVariantList AudioSourceMenu::entries() const
{
    const QList<AudioCaptureRequest> requests = routes();
    // Uses the same test as routes(), so when this is true requests[1] is the default microphone
    // and its device can be dereferenced below.
    const bool hasDefault = defaultDevice().has_value();
    QVariantList list;
    // Adds one pickable line. The current source is checked but disabled, matching select(), which
    // ignores a pick of what is already in use.
    const auto route = [&](int index, const QString &title, bool titleIsKey, const QString &detail,
                           const QString &symbol) {
        const bool chosen = requests[index] == m_current;
        list.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("route")},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("titleIsKey"), titleIsKey},
                                {QStringLiteral("detail"), detail},
                                {QStringLiteral("symbol"), symbol},
                                {QStringLiteral("checked"), chosen},
                                {QStringLiteral("enabled"), menuEnabled() && !chosen},
                                {QStringLiteral("index"), index}});
    };
    route(0, QStringLiteral("系统音频"), true, QString(), QStringLiteral("speaker.wave.2"));
    list.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("section")},
                            {QStringLiteral("title"), QStringLiteral("麦克风")}});
    // Counts routes, not lines: the section header has no index. Listed devices therefore start at
    // 2 with a default microphone and at 1 without.
    int index = 1;
    if (hasDefault) {
        route(index, QStringLiteral("系统默认"), true, requests[index].device->name,
              QStringLiteral("mic"));
        ++index;
    }
    for (; index < requests.size(); ++index)
        route(index, requests[index].device->name, false, QString(), QStringLiteral("mic"));
    if (!m_audio || m_audio->devices().empty())
        list.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("empty")},
                                {QStringLiteral("title"), QStringLiteral("没有可用麦克风")}});
    return list;
}

int AudioSourceMenu::litBars() const
{
    return m_audio ? litBars(m_audio->hasFrames(), m_audio->peak()) : 0;
}

// Steps are 0.025 apart and the comparison is strict. A peak of 0.06 passes 0.025 and 0.05 but not
// 0.075, so two bars light; without frames a leftover peak lights none.
int AudioSourceMenu::litBars(bool hasFrames, double peak)
{
    if (!hasFrames)
        return 0;
    int lit = 0;
    for (int bar = 0; bar < barCount; ++bar) {
        if (peak > 0.025 * (bar + 1))
            lit = bar + 1;
    }
    return lit;
}

void AudioSourceMenu::select(int index)
{
    // The routes are computed afresh, so the index is checked against the devices present now,
    // which may differ from those listed when the menu was drawn.
    const QList<AudioCaptureRequest> requests = routes();
    if (index < 0 || index >= requests.size() || !menuEnabled() || requests[index] == m_current)
        return;
    emit selected(QVariant::fromValue(requests[index]));
}

} // namespace tarvex
