#pragma once

#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "views/ControlReach.h"
#include "views/QmlTestEngine.h"
#include "views/Screenshots.h"
#include "views/captions/CaptionViews.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tarvex {

// A screen's test scene in a window of its own, over the design and interface texts of the
// preferences it is given: what each screen's screenshot test opens. The caption views (the
// shared styles) are installed; a test installs its screen's own module on `engine` before
// open().
class ScreenWindow
{
public:
    explicit ScreenWindow(AppPreferences &preferences)
        : design(preferences, desktop), texts(preferences)
    {
        CaptionViews::install(engine, design, texts);
    }

    // Loads tests/`file` with the required `properties`, lets `shape` size the window and shows
    // it; false (with the reason on the log) when the scene does not load.
    bool open(const QString &file, const QVariantMap &properties,
              const std::function<void(QQuickWindow &)> &shape = {})
    {
        QQmlComponent component(
            &engine,
            QUrl::fromLocalFile(qEnvironmentVariable("TARVEX_SOURCE_DIR") + "/tests/" + file));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return false;
        }
        root.reset(component.createWithInitialProperties(properties));
        window = qobject_cast<QQuickWindow *>(root.get());
        if (!window) {
            qWarning() << component.errorString();
            return false;
        }
        window->setPosition(40, 40);
        if (shape)
            shape(*window);
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    QQuickItem *content() const { return window->contentItem(); }

    // Saves the window as `name`.png once bindings, layouts and the scene graph have had
    // `settleMs` to settle; false also when a control shown there does not take a press
    // wherever it is drawn, which no picture shows (the faults go to the log).
    bool save(const QString &name, int settleMs = 50)
    {
        QTest::qWait(settleMs);
        const bool saved = window->grabWindow().save(screenshotDir() + u'/' + name + ".png");
        return everyControlReachable(*window) && saved;
    }

    DesktopAppearance desktop;
    Design design;
    InterfaceTexts texts;
    QmlTestEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
};

} // namespace tarvex
