#pragma once

#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/CoordinatorHarness.h"
#include "support/MemoryDefaultsStore.h"
#include "views/QmlTestEngine.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanel.h"
#include "views/captions/CaptionPanelBridge.h"
#include "views/captions/CaptionViews.h"
#include "views/captions/DefinitionPresenter.h"

#include <QDBusConnection>
#include <QQuickItem>

#include <memory>
#include <optional>

namespace tarvex {

// A live lesson on the harnessed coordinator with the floating caption panel of the real overlay
// controller, its views installed in an engine of its own.
struct PanelFixture
{
    // `desktopBus`: where the desktop's settings are read; none asks no desktop.
    explicit PanelFixture(InterfaceLanguage language = InterfaceLanguage::english,
                          AppAppearance appearance = AppAppearance::light,
                          DefinitionPresenter *presenter = nullptr,
                          std::optional<QDBusConnection> desktopBus = std::nullopt)
        : desktop(desktopBus ? std::make_unique<DesktopAppearance>(*desktopBus)
                             : std::make_unique<DesktopAppearance>())
    {
        preferences.setInterfaceLanguage(language);
        preferences.setAppearance(appearance);
        CaptionViews::install(engine, design, texts, presenter);
        controller = std::make_unique<CaptionOverlayController>(
            *harness.coordinator, preferences, *harness.clock, CaptionPanelBridge::maker(engine));
    }

    ~PanelFixture()
    {
        // The panel and its view go while the engine and the lesson are still there.
        controller.reset();
    }

    CaptionPanelBridge *bridge() const
    {
        return static_cast<CaptionPanelBridge *>(controller->panel());
    }
    CaptionPanel *panel() const { return bridge() ? bridge()->panel() : nullptr; }

    template <class T = QQuickItem>
    T *item(const char *name) const
    {
        return bridge() ? bridge()->view()->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    CoordinatorHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    std::unique_ptr<DesktopAppearance> desktop;
    Design design{preferences, *desktop};
    InterfaceTexts texts{preferences};
    QmlTestEngine engine;
    std::unique_ptr<CaptionOverlayController> controller;
};

} // namespace tarvex
