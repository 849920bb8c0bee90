#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace tarvex {

class AppPreferences;
class DesktopAppearance;

// The visual vocabulary every screen draws with: the fonts, the surface and text colours of the
// light and dark palettes, the accent, the destructive, warning and success colours, the brand
// gradient, the spacing and corner radius scales, the page padding and the opacities of highlights,
// borders and the modal scrim. The palette follows the appearance chosen in the settings ("system"
// follows the desktop). Increased contrast comes from the desktop; there is no separate
// reduce-transparency setting here, so translucency is given up exactly when contrast is increased
// (`opaque`). Made by the composition root and handed to QML as the singleton `Design`.
class Design : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY paletteChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY paletteChanged)
    Q_PROPERTY(bool opaque READ opaque NOTIFY paletteChanged)
    // The desktop turns animations off: what would animate changes at once.
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

    Q_PROPERTY(QFont pageTitle READ pageTitle CONSTANT)
    Q_PROPERTY(QFont control READ control CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont secondary READ secondary CONSTANT)
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    Q_PROPERTY(QFont dialogTitle READ dialogTitle CONSTANT)
    Q_PROPERTY(QFont sectionTitle READ sectionTitle CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    Q_PROPERTY(QFont detailTitle READ detailTitle CONSTANT)
    Q_PROPERTY(QFont displayTitle READ displayTitle CONSTANT)

    Q_PROPERTY(QColor readingSurface READ readingSurface NOTIFY paletteChanged)
    Q_PROPERTY(QColor stableSurface READ stableSurface NOTIFY paletteChanged)
    Q_PROPERTY(QColor materialSurface READ materialSurface NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY paletteChanged)
    Q_PROPERTY(QColor wordHighlight READ wordHighlight NOTIFY paletteChanged)
    Q_PROPERTY(QColor textSelection READ textSelection NOTIFY paletteChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY paletteChanged)
    Q_PROPERTY(QColor border READ border NOTIFY paletteChanged)
    Q_PROPERTY(QColor live READ live NOTIFY paletteChanged)
    Q_PROPERTY(QColor idle READ idle NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryAction READ primaryAction NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryActionText READ primaryActionText NOTIFY paletteChanged)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY paletteChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY paletteChanged)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor switchKnob READ switchKnob CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY paletteChanged)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QColor brandGradientStart READ brandGradientStart CONSTANT)
    Q_PROPERTY(QColor brandGradientMiddle READ brandGradientMiddle CONSTANT)
    Q_PROPERTY(QColor brandGradientEnd READ brandGradientEnd CONSTANT)
    Q_PROPERTY(QColor markGradientStart READ markGradientStart CONSTANT)
    Q_PROPERTY(QColor markGradientMiddle READ markGradientMiddle CONSTANT)
    Q_PROPERTY(QColor markGradientEnd READ markGradientEnd CONSTANT)

    Q_PROPERTY(double spacingExtraSmall MEMBER spacingExtraSmall CONSTANT)
    Q_PROPERTY(double spacingSmall MEMBER spacingSmall CONSTANT)
    Q_PROPERTY(double spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(double spacingMedium MEMBER spacingMedium CONSTANT)
    Q_PROPERTY(double spacingLarge MEMBER spacingLarge CONSTANT)
    Q_PROPERTY(double spacingExtraLarge MEMBER spacingExtraLarge CONSTANT)
    Q_PROPERTY(double spacingHuge MEMBER spacingHuge CONSTANT)
    Q_PROPERTY(double radiusSmall MEMBER radiusSmall CONSTANT)
    Q_PROPERTY(double radiusMedium MEMBER radiusMedium CONSTANT)
    Q_PROPERTY(double radiusLarge MEMBER radiusLarge CONSTANT)
    Q_PROPERTY(double radiusExtraLarge MEMBER radiusExtraLarge CONSTANT)
    Q_PROPERTY(double radiusHuge MEMBER radiusHuge CONSTANT)
    Q_PROPERTY(double narrowPagePadding MEMBER narrowPagePadding CONSTANT)
    Q_PROPERTY(double wordHighlightOpacity MEMBER wordHighlightOpacity CONSTANT)
    Q_PROPERTY(double borderOpacity MEMBER borderOpacity CONSTANT)

public:
    // The spacing scale: every gap, padding and margin of the screens is one of these steps (or a
    // sum of them); only a control's own metrics, named in the control, stand outside it.
    static constexpr double spacingExtraSmall = 2;
    static constexpr double spacingSmall = 4;
    static constexpr double spacing = 8;
    static constexpr double spacingMedium = 12;
    static constexpr double spacingLarge = 16;
    static constexpr double spacingExtraLarge = 24;
    static constexpr double spacingHuge = 32;
    // The corner radius scale, smallest first: small icon buttons and bars; small buttons,
    // pickers and a list's selected row; tiles, popups, the sidebar's rows and dialogs; cards and
    // the sidebar's account button; floating overlays. Capsules take half their height instead.
    static constexpr double radiusSmall = 4;
    static constexpr double radiusMedium = 8;
    static constexpr double radiusLarge = 12;
    static constexpr double radiusExtraLarge = 20;
    static constexpr double radiusHuge = 24;
    // A page's side padding: this much on narrow pages, twice it from the page's wide width on.
    static constexpr double narrowPagePadding = 24;
    static constexpr double widePagePadding = 48;
    // The selected word's background: the accent at this opacity.
    static constexpr double wordHighlightOpacity = 0.18;
    // Borders of opaque capsules: the secondary text colour at this opacity.
    static constexpr double borderOpacity = 0.35;

    // Both must outlive the design.
    Design(AppPreferences &preferences, DesktopAppearance &desktop, QObject *parent = nullptr);

    // The instance the composition root installed in `engine` (see Controls).
    static Design *create(QQmlEngine *engine, QJSEngine *);

    bool dark() const;
    bool increasedContrast() const;
    bool opaque() const { return increasedContrast(); }
    bool reduceMotion() const;

    const QFont &pageTitle() const { return m_pageTitle; }
    const QFont &control() const { return m_control; }
    const QFont &body() const { return m_body; }
    const QFont &secondary() const { return m_secondary; }
    const QFont &caption() const { return m_caption; }
    // Titles: of a dialog, of a section of a screen, of an update notice, of a record or an
    // account, and of the signed-out account panel and the product name.
    const QFont &dialogTitle() const { return m_dialogTitle; }
    const QFont &sectionTitle() const { return m_sectionTitle; }
    const QFont &headline() const { return m_headline; }
    const QFont &detailTitle() const { return m_detailTitle; }
    const QFont &displayTitle() const { return m_displayTitle; }
    // The caption text font at `pixelSize`, medium weight, as rows and the look-up popup draw it.
    static QFont captionText(double pixelSize);

    // The side padding of a page `width` wide that counts as wide from `wideWidth` on.
    Q_INVOKABLE static double pagePadding(double width, double wideWidth);
    // `colour` at opacity `alpha`.
    Q_INVOKABLE static QColor faded(const QColor &colour, double alpha);

    QColor readingSurface() const;
    QColor stableSurface() const;
    // The plain fill that stands in for a translucent material; drawn at the caller's opacity.
    QColor materialSurface() const;
    QColor primaryText() const;
    QColor secondaryText() const;
    QColor accent() const;
    QColor accentText() const;
    QColor wordHighlight() const;
    QColor textSelection() const;
    QColor separator() const;
    QColor border() const;
    QColor live() const;
    QColor idle() const;
    QColor primaryAction() const;
    QColor primaryActionText() const;
    // What cannot be undone (deleting, ending, signing out) and failures.
    QColor destructive() const;
    // Cautions: a notice that needs attention but is not a failure.
    QColor warning() const;
    // A good level, such as the lit bars of the input meter.
    QColor success() const;
    // The round knob of a switch, on any track.
    QColor switchKnob() const;
    QColor shadow() const;
    // Dims the screen under a modal dialog.
    QColor scrim() const;
    // The brand's blue, violet and cyan, which the washes behind cards and the sidebar fade.
    QColor brandGradientStart() const;
    QColor brandGradientMiddle() const;
    QColor brandGradientEnd() const;
    // The application's mark: its tile's gradient, as the icon draws it.
    QColor markGradientStart() const;
    QColor markGradientMiddle() const;
    QColor markGradientEnd() const;

signals:
    void paletteChanged();
    void reduceMotionChanged();

private:
    QColor pick(QColor light, QColor dark, QColor lightContrast, QColor darkContrast) const;

    AppPreferences &m_preferences;
    DesktopAppearance &m_desktop;
    QFont m_pageTitle;
    QFont m_control;
    QFont m_body;
    QFont m_secondary;
    QFont m_caption;
    QFont m_dialogTitle;
    QFont m_sectionTitle;
    QFont m_headline;
    QFont m_detailTitle;
    QFont m_displayTitle;
};

} // namespace tarvex
