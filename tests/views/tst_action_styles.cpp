// ctest-labels: x11 dbus
#include "FakePortal.h"
#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "views/QmlTestEngine.h"
#include "views/captions/CaptionViews.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <optional>

using namespace tarvex;

namespace {

// The object names are the keys that item() looks up, so a rename here must be matched in the
// tests. "accent" and "classroomOff" set no role and take the default one. Window leaves visible
// unset, so it stays hidden until a test calls show().
const QByteArray buttonsWindow = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tarvex.Controls
Window {
    width: 480
    height: 200
    color: Design.stableSurface
    DevelopmentPresentation { objectName: "presentation" }
    Row {
        spacing: 8
        ActionButton { role: ActionButton.Primary; objectName: "primary"; text: "Start" }
        ActionButton { objectName: "accent"; text: "Pause" }
        ActionButton { objectName: "red"; text: "End"; tint: Design.dark ? "#ff453a" : "#ff3b30" }
        ActionButton { role: ActionButton.Primary; objectName: "primaryOff"; text: "Start"; enabled: false }
        ActionButton { objectName: "classroomOff"; text: "Pause"; enabled: false }
        TextField { objectName: "field" }
    }
}
)";

// Relative luminance as WCAG defines it: 0 for black, 1 for white, since the three weights add up
// to 1. Alpha is ignored, so a translucent colour has to go through composed() first.
double luminance(const QColor &colour)
{
    // Undoes the sRGB curve, which is linear near black and a power above that: a channel of 0.5
    // becomes about 0.214.
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    // Sorting the two luminances makes the argument order irrelevant. The 0.05 keeps the divisor
    // above zero: white on black gives 1.05 / 0.05 = 21, equal colours give 1.
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `over` drawn on the opaque `under`.
QColor composed(const QColor &over, const QColor &under)
{
    // Plain source-over blending per channel: black at alpha 0.5 on white gives 0.5 in each
    // channel. The result is opaque, because fromRgbF defaults alpha to 1.
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

// The buttons of both styles in a shown window, in the given appearance and desktop contrast.
struct ButtonsWindow
{
    ButtonsWindow(AppAppearance appearance, bool increasedContrast)
        : preferences(store, {}), texts(preferences)
    {
        preferences.setAppearance(appearance);
        if (increasedContrast) {
            // The portal must be on the bus before DesktopAppearance is constructed below. The
            // object is registered before the service name, so whoever sees the name also finds
            // the object.
            portal.settings = {{QStringLiteral("color-scheme"), 0},
                               {QStringLiteral("contrast"), 1}};
            portal.bus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots);
            portal.bus.registerService(portalService);
        }
        desktop.emplace(QDBusConnection::sessionBus());
        design.emplace(preferences, *desktop);
        CaptionViews::install(engine, *design, texts);
        QQmlComponent component(&engine);
        component.setData(buttonsWindow, QUrl());
        root.reset(component.create());
        if (!root)
            qWarning() << component.errorString();
    }
    ~ButtonsWindow()
    {
        // The QML tree goes first, while the design and texts it was given still exist. Taking the
        // portal off the bus afterwards keeps its contrast setting from leaking into the next data
        // row; in rows that never registered it, these calls change nothing.
        root.reset();
        portal.bus.unregisterService(portalService);
        portal.bus.unregisterObject(portalPath);
    }

    // Dereferences root, so a test must check that creation succeeded before calling this. An
    // unknown name gives null.
    QQuickItem *item(const char *name) const { return root->findChild<QQuickItem *>(name); }
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(root.get()); }

    // Declaration order matters: preferences is built from store and texts from preferences, and
    // destruction runs in reverse.
    FakePortal portal;
    MemoryDefaultsStore store;
    AppPreferences preferences;
    InterfaceTexts texts;
    // Optional so that the constructor body can build it after the portal is registered; a plain
    // member would be constructed before the body runs. Design needs it and therefore waits too.
    std::optional<DesktopAppearance> desktop;
    std::optional<Design> design;
    QmlTestEngine engine;
    std::unique_ptr<QObject> root;
};

// Reads a QML property by name. A misspelt name gives an invalid QColor instead of an error.
QColor colour(const QObject *object, const char *name)
{
    return object->property(name).value<QColor>();
}

} // namespace

// The two button styles and the window presentation: what a picture cannot be trusted to show.
class ActionStylesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void labelsReadOnEveryFill_data();
    void labelsReadOnEveryFill();
    void presentationGivesTheWindowThePalette();
};

void ActionStylesTest::initTestCase()
{
    // A skip in initTestCase skips all the test functions of the class.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs the session bus that scripts/ci-services starts");
}

void ActionStylesTest::labelsReadOnEveryFill_data()
{
    QTest::addColumn<AppAppearance>("appearance");
    QTest::addColumn<bool>("increasedContrast");
    QTest::newRow("light") << AppAppearance::light << false;
    QTest::newRow("dark") << AppAppearance::dark << false;
    QTest::newRow("light, increased contrast") << AppAppearance::light << true;
    QTest::newRow("dark, increased contrast") << AppAppearance::dark << true;
}

void ActionStylesTest::labelsReadOnEveryFill()
{
    QFETCH(AppAppearance, appearance);
    QFETCH(bool, increasedContrast);
    ButtonsWindow surface(appearance, increasedContrast);
    QVERIFY(surface.root);
    // Polls, because a setting that comes over D-Bus may arrive only once the event loop runs.
    // Colours are read after this point, so they belong to the contrast under test.
    QTRY_COMPARE(surface.design->opaque(), increasedContrast);
    const Design &design = *surface.design;
    const QColor surfaceColour = design.stableSurface();

    // The main action is solid black on light and white on dark, whatever the contrast.
    QCOMPARE(colour(surface.item("primary"), "fillColor"),
             appearance == AppAppearance::dark ? QColor(Qt::white) : QColor(Qt::black));

    // Only enabled buttons are measured here; the disabled ones have their own rules below.
    for (const char *name : {"primary", "accent", "red"}) {
        QQuickItem *button = surface.item(name);
        QVERIFY(button);
        for (const bool down : {false, true}) {
            button->setProperty("down", down);
            const QColor fill = colour(button, "fillColor");
            const QString where = QStringLiteral("%1%2").arg(name, down ? " pressed" : "");
            // Nothing translucent where the desktop asks for more contrast.
            if (increasedContrast)
                QVERIFY2(fill.alpha() == 255, qPrintable(where));
            const QColor label = colour(button, "labelColor");
            // The fill may be translucent, so the label is measured against what the eye sees: the
            // fill blended onto the window's surface. 4.5 is WCAG's minimum for text of normal
            // size.
            const double ratio = contrast(label, composed(fill, surfaceColour));
            QVERIFY2(ratio >= 4.5, qPrintable(where + ": " + QString::number(ratio)));
        }
        // An invalid QVariant resets the property, so the button follows real presses again
        // instead of staying forced down.
        button->setProperty("down", QVariant());
    }

    for (const char *name : {"primaryOff", "classroomOff"}) {
        QQuickItem *button = surface.item(name);
        QVERIFY(!button->isEnabled());
        // Disabled labels are held to the secondary text colour, not to a ratio. With increased
        // contrast the fill equals the surface, which leaves the border of width 1 to show the
        // button's shape.
        QCOMPARE(colour(button, "labelColor"), design.secondaryText());
        if (increasedContrast) {
            QCOMPARE(colour(button, "fillColor"), surfaceColour);
            QCOMPARE(button->property("borderWidth").toDouble(), 1.0);
        }
    }
}

void ActionStylesTest::presentationGivesTheWindowThePalette()
{
    ButtonsWindow surface(AppAppearance::light, false);
    QVERIFY(surface.root);
    surface.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(surface.window()));
    // A control's palette is itself an object whose roles are properties, hence the two lookups by
    // name.
    const auto paletteColour = [](QObject *owner, const char *role) {
        return owner->property("palette").value<QObject *>()->property(role).value<QColor>();
    };
    QQuickItem *field = surface.item("field");
    QVERIFY(field);
    QCOMPARE(paletteColour(surface.window(), "window"), surface.design->stableSurface());
    QCOMPARE(paletteColour(field, "base"), surface.design->readingSurface());
    QCOMPARE(paletteColour(field, "text"), surface.design->primaryText());

    // A change of the setting re-themes the open window and the controls in it at once.
    surface.preferences.setAppearance(AppAppearance::dark);
    // Compared without waiting or running the event loop, so the change has to reach the palette
    // within setAppearance().
    QCOMPARE(paletteColour(surface.window(), "window"), surface.design->stableSurface());
    QCOMPARE(paletteColour(field, "base"), surface.design->readingSurface());
    QCOMPARE(paletteColour(field, "text"), surface.design->primaryText());
    // The comparisons above would also pass if design and palette had both stayed light. Lightness
    // runs from 0 to 255, so this proves that the surface really turned dark.
    QVERIFY(surface.design->readingSurface().lightness() < 64);

    // It takes no room in the content it sits in.
    QQuickItem *presentation = surface.item("presentation");
    QCOMPARE(presentation->size(), QSizeF(0, 0));
}

QTEST_MAIN(ActionStylesTest)
#include "tst_action_styles.moc"
