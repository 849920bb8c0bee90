#pragma once

#include "audio/AudioCaptureRequest.h"
#include "audio/AudioInputController.h"
#include "audio/AudioInputFailure.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace tarvex {

// What the classroom's audio-source picker offers: what this computer plays, the system's
// default microphone and every listed microphone, each marked when it is the lesson's current
// source, with the current source's title, its explanation or the last switch's failure, and
// the level meter. It follows the devices as they appear and go. It holds no state of its own:
// the caller sets the current source, whether switching is allowed and running, and the failure,
// and performs the switch when `selected` tells it which source the user picked. Texts are keys
// of the interface language's table; device names are shown as the system gives them.
class AudioSourceMenu : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(tarvex::AudioInputController *audio READ audio WRITE setAudio NOTIFY changed)
    // An AudioCaptureRequest, or an optional one as the classroom service gives it.
    Q_PROPERTY(QVariant current READ currentValue WRITE setCurrentValue NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool changing READ changing WRITE setChanging NOTIFY changed)
    // An AudioInputFailure or an optional one; anything else clears it.
    Q_PROPERTY(QVariant failure READ failureValue WRITE setFailureValue NOTIFY changed)

    Q_PROPERTY(bool systemAudio READ systemAudio NOTIFY changed)
    Q_PROPERTY(QString sourceTitle READ sourceTitle NOTIFY changed)
    Q_PROPERTY(bool sourceTitleIsKey READ sourceTitleIsKey NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(bool menuEnabled READ menuEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(int litBars READ litBars NOTIFY levelChanged)

public:
    // The meter's bars.
    static constexpr int barCount = 4;

    explicit AudioSourceMenu(QObject *parent = nullptr);

    AudioInputController *audio() const { return m_audio; }
    void setAudio(AudioInputController *audio);
    const AudioCaptureRequest &current() const { return m_current; }
    void setCurrent(const AudioCaptureRequest &current);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool changing() const { return m_changing; }
    void setChanging(bool changing);
    const std::optional<AudioInputFailure> &failure() const { return m_failure; }
    void setFailure(std::optional<AudioInputFailure> failure);

    bool systemAudio() const { return m_current.input == LessonInput::systemAudio; }
    // A device's name, or a key when the source has no device to name it.
    QString sourceTitle() const;
    bool sourceTitleIsKey() const;
    QString explanation() const;
    // The last switch's failure as a key; empty when there is none.
    QString failureMessage() const;
    bool menuEnabled() const { return m_enabled && !m_changing; }
    // One map per line of the menu, in order. Every line has `kind`: "route" (a source to pick:
    // title, titleIsKey, detail (a device name after the title, or empty), symbol, checked,
    // enabled, index for select()), "section" (a header: title, a key) or "empty" (the note
    // that no microphone is listed: title, a key).
    QVariantList entries() const;
    // How many of the meter's bars are lit by the level now.
    int litBars() const;
    // Bar i (from 0) lights while frames arrive and the peak is above 0.025·(i + 1).
    static int litBars(bool hasFrames, double peak);

    // The source of the request at route `index` is picked; `selected` carries it.
    Q_INVOKABLE void select(int index);
    // The requests the menu offers, in the order of its route entries.
    QList<AudioCaptureRequest> routes() const;

signals:
    void changed();
    void levelChanged();
    // An AudioCaptureRequest.
    void selected(const QVariant &request);

private:
    QVariant currentValue() const;
    void setCurrentValue(const QVariant &value);
    QVariant failureValue() const;
    void setFailureValue(const QVariant &value);
    std::optional<AudioInputDevice> defaultDevice() const;

    QPointer<AudioInputController> m_audio;
    QList<QMetaObject::Connection> m_audioConnections;
    AudioCaptureRequest m_current;
    bool m_enabled = true;
    bool m_changing = false;
    std::optional<AudioInputFailure> m_failure;
};

} // namespace tarvex
