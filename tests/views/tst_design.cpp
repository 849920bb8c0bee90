// ctest-labels: dbus
#include "FakePortal.h"
#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/IconSet.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "views/QmlTestEngine.h"
#include "views/captions/CaptionViews.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace tarvex;

// The shared styles: the palette each appearance and contrast gives, the desktop's settings read
// from its portal, the interface-language singleton in QML, and the icon set.
class DesignTest : public QObject
{
    Q_OBJECT
private slots:
    void paletteFollowsAppearanceAndDesktop();
    void desktopSettingsComeFromThePortal();
    void withoutAPortalThePaletteTellsDark();
    // Qt Test calls the _data slot first and then runs the slot of the same name once for each
    // row.
    void theLatestSettingWins_data();
    void theLatestSettingWins();
    void labelsFollowTheInterfaceLanguage();
    void everySymbolOfTheSetRenders();
    void unknownSymbolsHaveNoIcon_data();
    void unknownSymbolsHaveNoIcon();
};

void DesignTest::paletteFollowsAppearanceAndDesktop()
{
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    // Attached before the first change, so the count of 3 further down covers the three
    // setAppearance calls: light, dark and system.
    QSignalSpy changed(&design, &Design::paletteChanged);

    preferences.setAppearance(AppAppearance::light);
    QVERIFY(!design.dark());
    // Kept as a copy, because the same getter answers with the dark palette's colour after the
    // next switch.
    const QColor lightText = design.primaryText();
    preferences.setAppearance(AppAppearance::dark);
    QVERIFY(design.dark());
    // The check is on the relation between text and background, so exact shades can change without
    // touching this test.
    QVERIFY(design.primaryText().lightness() > design.readingSurface().lightness());
    QVERIFY(lightText.lightness() < QColor(Qt::white).lightness());
    // The selected word's background is the accent at 0.18.
    QCOMPARE(design.wordHighlight().rgb(), design.accent().rgb());
    // rgb() leaves the opacity out, so alpha needs its own check: 0.18 * 255 is 45.9, which rounds
    // to 46.
    QCOMPARE(design.wordHighlight().alpha(), qRound(Design::wordHighlightOpacity * 255));
    // "system" without a desktop preference is light; the primary action is black on light.
    preferences.setAppearance(AppAppearance::system);
    QVERIFY(!design.dark());
    QCOMPARE(design.primaryAction(), QColor(Qt::black));
    QVERIFY(!design.opaque());
    QCOMPARE(changed.count(), 3);
    // A QFont sized in points reports a pixelSize of -1, so these two checks also require the
    // fonts to be sized in pixels.
    QCOMPARE(design.pageTitle().pixelSize(), 28);
    QCOMPARE(design.caption().pixelSize(), 13);
}

void DesignTest::desktopSettingsComeFromThePortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("needs the session bus that scripts/ci-services starts");
    FakePortal portal;
    // Set before the service is on the bus, so that the first read already finds them. Colour
    // scheme 1 is dark and contrast 0 is normal.
    portal.settings = {{QStringLiteral("color-scheme"), 1}, {QStringLiteral("contrast"), 0}};
    // The object is registered before the name: whoever sees the service appear can then call it
    // at once.
    QVERIFY(portal.bus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(portal.bus.registerService(portalService));

    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setAppearance(AppAppearance::system);
    DesktopAppearance desktop(bus);
    Design design(preferences, desktop);
    // The portal's answer comes through the event loop, so the dark palette appears some time
    // after construction and has to be waited for.
    QTRY_VERIFY(design.dark());
    QVERIFY(!design.increasedContrast());
    const QColor normalText = design.secondaryText();

    // Raising the contrast on the desktop makes every fill opaque and the text stronger, at once.
    QSignalSpy changed(&design, &Design::paletteChanged);
    // The spy above was created after the dark palette had arrived, so the single signal expected
    // below belongs to this change alone.
    portal.change(QStringLiteral("contrast"), 1);
    QTRY_VERIFY(design.increasedContrast());
    QCOMPARE(changed.count(), 1);
    QVERIFY(design.opaque());
    // The palette is dark here, so stronger text means lighter text.
    QVERIFY(design.secondaryText().lightness() > normalText.lightness());
    // The appearance chosen in the settings overrides the desktop's.
    preferences.setAppearance(AppAppearance::light);
    QVERIFY(!design.dark());

    // The tests share one process and one session bus. The next one depends on no portal
    // answering, so the name and the object have to go.
    portal.bus.unregisterService(portalService);
    portal.bus.unregisterObject(portalPath);
}

void DesignTest::withoutAPortalThePaletteTellsDark()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("needs the session bus that scripts/ci-services starts");
    // No portal answers on this bus: a dark platform palette is the desktop's dark preference,
    // and only for "system".
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x202020));
    // The palette belongs to the whole application. It is set before DesktopAppearance is
    // constructed and put back at the end, so later tests start from the original one.
    QGuiApplication::setPalette(dark);
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setAppearance(AppAppearance::system);
    DesktopAppearance desktop(bus);
    Design design(preferences, desktop);
    QTRY_VERIFY(design.dark());
    preferences.setAppearance(AppAppearance::light);
    QVERIFY(!design.dark());
    QGuiApplication::setPalette(original);
}

// Lets a std::function be the type of a test data column, so that each row can carry its own
// script.
Q_DECLARE_METATYPE(std::function<void(FakePortal &)>)

// The desktop's answers to the first reads and its announced changes arrive in any order; what
// the application follows is always the latest value the desktop gave. Each script starts with
// the reads held: colour scheme light, contrast normal, animations on.
void DesignTest::theLatestSettingWins_data()
{
    using Script = std::function<void(FakePortal &)>;
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("contrast");
    QTest::addColumn<bool>("reduceMotion");
    // Whether the portal has a colour scheme to answer the first read with.
    QTest::addColumn<bool>("schemeOffered");

    // Turns all three settings away from their starting values: light to dark, normal to raised
    // contrast, animations on to off. An older answer that wins by mistake therefore shows in the
    // result.
    const auto changeAll = [](FakePortal &portal) {
        portal.change(QStringLiteral("color-scheme"), 1);
        portal.change(QStringLiteral("contrast"), 1);
        portal.changeInterface(QStringLiteral("enable-animations"), false);
    };
    // The lambda is wrapped in Script because Qt Test requires the value's type to be exactly the
    // column's type, and a lambda has a type of its own.
    QTest::newRow("answers, then changes") << Script([changeAll](FakePortal &portal) {
        portal.answerHeldReads();
        changeAll(portal);
    }) << true << true << true << true;
    // The held answers still carry the starting values, so applying them on arrival would undo all
    // three changes.
    QTest::newRow("changes, then the older answers") << Script([changeAll](FakePortal &portal) {
        changeAll(portal);
        portal.answerHeldReads();
    }) << true << true << true << true;
    // Colour scheme and animations end where they began and contrast stays raised, hence false,
    // true, false. This catches code that remembers the first change and not the last.
    QTest::newRow("changes back and forth, then the answers")
        << Script([changeAll](FakePortal &portal) {
               changeAll(portal);
               portal.change(QStringLiteral("color-scheme"), 2);
               portal.changeInterface(QStringLiteral("enable-animations"), true);
               portal.answerHeldReads();
           })
        << false << true << false << true;
    // Settings are followed one by one: the held answer for contrast comes too late to count,
    // while colour scheme takes its answer first and then the change to 1.
    QTest::newRow("one change before the answers, one after") << Script([](FakePortal &portal) {
        portal.change(QStringLiteral("contrast"), 1);
        portal.answerHeldReads();
        portal.change(QStringLiteral("color-scheme"), 1);
    }) << true << true << false << true;
    // With no change announced, the held answers themselves have to take effect.
    QTest::newRow("answers only") << Script([](FakePortal &portal) { portal.answerHeldReads(); })
                                  << false << false << false << true;
    // A portal without the colour scheme refuses its read; a change announced before that
    // answer still holds.
    QTest::newRow("a change, then the refused read") << Script([](FakePortal &portal) {
        // Dark has to survive the refusal, while contrast and animations take their held answers.
        portal.change(QStringLiteral("color-scheme"), 1);
        portal.answerHeldReads();
    }) << true << false << false << false;
}

void DesignTest::theLatestSettingWins()
{
    using Script = std::function<void(FakePortal &)>;
    QFETCH(Script, script);
    QFETCH(bool, dark);
    QFETCH(bool, contrast);
    QFETCH(bool, reduceMotion);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("needs the session bus that scripts/ci-services starts");
    FakePortal portal;
    QFETCH(bool, schemeOffered);
    portal.settings = {{QStringLiteral("contrast"), 0}};
    // Left out of the map, the colour scheme is a setting the portal cannot answer for, which
    // gives the refused read.
    if (schemeOffered)
        portal.settings[QStringLiteral("color-scheme")] = 2;
    portal.interface = {{QStringLiteral("enable-animations"), true}};
    // Set before the portal is served; otherwise a read could be answered before the script
    // decides the order.
    portal.holdReads = true;
    QVERIFY(portal.serve());

    DesktopAppearance desktop(bus);
    // The three reads are colour scheme, contrast and animations. Waiting until the portal holds
    // all of them makes sure that a script's changes come after the reads and not before.
    QTRY_COMPARE(portal.heldReads(), 3);
    // Lets the extra read below be answered at once; the three held ones wait for answerHeldReads
    // in the script.
    portal.holdReads = false;
    script(portal);
    // One more read, answered after everything the script sent: once its answer is delivered,
    // so is all that came before it.
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("Read"));
    call << appearanceSettings << QStringLiteral("contrast");
    // Sent over the same connection that DesktopAppearance uses: D-Bus keeps the order of messages
    // between one sender and one receiver, and that makes this answer a usable end mark.
    QDBusPendingCallWatcher last(bus.asyncCall(call));
    // Attached before the event loop runs again, so the finished signal cannot be missed.
    QSignalSpy answered(&last, &QDBusPendingCallWatcher::finished);
    QTRY_COMPARE(answered.count(), 1);
    // Plain comparisons, with no waiting: everything has arrived by now, and a retry could hide a
    // value that was wrong at first.
    QCOMPARE(desktop.prefersDark(), dark);
    QCOMPARE(desktop.increasedContrast(), contrast);
    QCOMPARE(desktop.reduceMotion(), reduceMotion);

    // Frees the name and the path for the next row, which serves a portal of its own.
    portal.bus.unregisterService(portalService);
    portal.bus.unregisterObject(portalPath);
}

void DesignTest::labelsFollowTheInterfaceLanguage()
{
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setInterfaceLanguage(InterfaceLanguage::english);
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    InterfaceTexts texts(preferences);
    QmlTestEngine engine;
    // Has to come before the component is loaded, because its QML imports Tarvex.Controls and uses
    // Lang and Design from there.
    CaptionViews::install(engine, design, texts);
    QQmlComponent component(&engine);
    // The Chinese text is the key for the translation, and "%@" is the place where the list's
    // value goes.
    component.setData("import QtQuick\nimport Tarvex.Controls\n"
                      "Text { text: Lang.t(\"查词\"); color: Design.primaryText;"
                      " property string notice: Lang.t(\"词典中没有“%@”的释义。\", [\"qi\"]) }",
                      QUrl(QStringLiteral("qrc:/test/Label.qml")));
    // create() hands the object to the caller. Declared after the engine, the label is destroyed
    // before it.
    std::unique_ptr<QObject> label(component.create());
    QVERIFY2(label, qPrintable(component.errorString()));
    QCOMPARE(label->property("text").toString(), QStringLiteral("Look Up"));
    QCOMPARE(label->property("notice").toString(),
             QStringLiteral("The dictionary has no entry for “qi”."));

    // The label is not created again: its bindings have to notice the change of language. In
    // Chinese the key itself is shown, with "%@" filled in.
    preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
    QCOMPARE(label->property("text").toString(), QStringLiteral("查词"));
    QCOMPARE(label->property("notice").toString(), QStringLiteral("词典中没有“qi”的释义。"));
    preferences.setAppearance(AppAppearance::dark);
    QCOMPARE(label->property("color").value<QColor>(), design.primaryText());
}

void DesignTest::everySymbolOfTheSetRenders()
{
    const QDir icons(qEnvironmentVariable("TARVEX_SOURCE_DIR") + "/resources/icons");
    const QStringList files = icons.entryList({QStringLiteral("*.svg")}, QDir::Files);
    // Without this check a wrong or unset TARVEX_SOURCE_DIR would give an empty list, and the loop
    // would pass without testing one icon.
    QVERIFY(!files.isEmpty());
    QFile readme(icons.filePath(QStringLiteral("README")));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    // Names are searched for with their backticks, so an entry for `circle.fill` does not count as
    // one for `circle`.
    const QString origins = QString::fromUtf8(readme.readAll());
    for (const QString &file : files) {
        // Drops ".svg", so "circle.fill.svg" becomes "circle.fill"; a dot inside the name stays.
        const QString symbol = file.chopped(4);
        // Each icon's origin is recorded.
        QVERIFY2(origins.contains(u'`' + symbol + u'`'), qPrintable(symbol));
        const QImage image = IconSet::render(symbol, QSize(24, 24), QColor(0x336699));
        QVERIFY2(!image.isNull(), qPrintable(symbol));
        // Drawn in the colour asked for, wherever it is not transparent.
        bool drawn = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels are compared, since the colour of a half-transparent
                // edge pixel can be off by rounding.
                if (pixel.alpha() == 255) {
                    drawn = true;
                    QCOMPARE(pixel.rgb(), QColor(0x336699).rgb());
                }
            }
        }
        // An image without a single opaque pixel would otherwise pass, because the comparison
        // above would never run.
        QVERIFY2(drawn, qPrintable(symbol));
    }
}

void DesignTest::unknownSymbolsHaveNoIcon_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::newRow("unknown") << QStringLiteral("no.such.symbol");
    // A symbol is a name and not a path, so one that climbs out of the directory and back in has
    // to be refused as well.
    QTest::newRow("path") << QStringLiteral("../icons/circle.fill");
    QTest::newRow("empty") << QString();
}

void DesignTest::unknownSymbolsHaveNoIcon()
{
    QFETCH(QString, symbol);
    QVERIFY(IconSet::resourcePath(symbol).isEmpty());
    // The result is a null image and not a blank one, so callers can tell that there is no such
    // icon.
    QVERIFY(IconSet::render(symbol, QSize(16, 16), Qt::black).isNull());
}

// Palettes, images and QML need a GUI application object, which this macro creates, unlike
// QTEST_GUILESS_MAIN.
QTEST_MAIN(DesignTest)
#include "tst_design.moc"
