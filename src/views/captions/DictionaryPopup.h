#pragma once

#include "support/async/AsyncScope.h"
#include "views/captions/DefinitionPresenter.h"
#include "views/captions/DesktopCompositing.h"
#include "views/captions/DictDefinition.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

namespace tarvex {

class DictClient;

// The look-up popup: a small window of the caption's own window (a tool-tip window with that
// window as its transient parent, so it may reach beyond a small caption panel and is placed
// relative to it also on Wayland), taking no focus, laid over the selected word so that the
// word it shows sits on the caption's baseline, and listing the word's definitions from the
// local dictionary server. Without a server or without an entry it says so in one line. Its
// whole frame stays on the screen the word is on, also when it grows as the definitions come.
class DictionaryPopup : public DefinitionPresenter
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")
    Q_PROPERTY(QString word READ word NOTIFY contentChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY contentChanged)
    Q_PROPERTY(Status status READ status NOTIFY contentChanged)
    // Each definition as {database, text}, the text made readable (one paragraph per sense).
    Q_PROPERTY(QVariantList definitions READ definitions NOTIFY contentChanged)
    // Whether the desktop composes the popup over what is behind it, so its corners may round
    // off; without, every pixel of the window is drawn opaque.
    Q_PROPERTY(bool composited READ composited NOTIFY contentChanged)

public:
    enum class Status { Loading, Found, NotFound, Unavailable };
    Q_ENUM(Status)

    // The most definitions listed.
    static constexpr int maximumDefinitions = 4;

    // `client` must outlive the popup.
    explicit DictionaryPopup(DictClient &client, QObject *parent = nullptr);
    ~DictionaryPopup() override;

    void present(const DefinitionRequest &request) override;
    void dismiss(const QObject *anchor) override;

    const QString &word() const { return m_word; }
    double fontSize() const { return m_fontSize; }
    Status status() const { return m_status; }
    bool composited() const { return m_composited; }
    QVariantList definitions() const;
    // The popup window, once made.
    QQuickWindow *window() const { return m_window.get(); }

    // A definition's text as the popup shows it: the head line naming the word dropped, the
    // lines of each sense joined into one paragraph, WordNet's cross-reference braces taken off
    // the words they mark.
    static QString readableText(const DictDefinition &definition, const QString &word);

signals:
    void contentChanged();

private:
    bool ensureWindow(QQmlEngine *engine);
    // Lays the popup over the shown word, within the word's screen.
    void place();
    void show(Status status, QList<DictDefinition> definitions);

    DictClient &m_client;
    DesktopCompositing m_compositing;
    std::unique_ptr<QQuickWindow> m_window;
    // The anchor of the shown word (none while nothing is shown), and where the caption's
    // baseline lies in it.
    QPointer<QQuickItem> m_anchor;
    QPointF m_baselineOrigin;
    QString m_word;
    double m_fontSize = 22;
    Status m_status = Status::Loading;
    bool m_composited = true;
    QList<DictDefinition> m_definitions;
    // The look-ups run to their end, or the popup's; advancing m_shown, when another word is
    // presented or the popup is dismissed, drops the answers still to come.
    AsyncScope m_lookups;
    AsyncScope m_shown;
};

} // namespace tarvex
