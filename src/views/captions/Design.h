#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace tarvex {

class AppPreferences;
class DesktopAppearance;

// The visual vocabulary every screen draws with: five fonts, the surface and text colours of the
// light and dark palettes, the accent, spacings, corner radii and the opacities of highlights
// and borders. The palette follows the appearance chosen in the settings ("system" follows the
// desktop). Increased contrast comes from the desktop; there is no separate reduce-transparency
// setting here, so translucency is given up exactly when contrast is increased (`opaque`).
// Made by the composition root and handed to QML as the singleton `Design`.
class Design : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY paletteChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY paletteChanged)
    Q_PROPERTY(bool opaque READ opaque NOTIFY paletteChanged)

    Q_PROPERTY(QFont pageTitle READ pageTitle CONSTANT)
    Q_PROPERTY(QFont control READ control CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont secondary READ secondary CONSTANT)
    Q_PROPERTY(QFont caption READ caption CONSTANT)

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

    Q_PROPERTY(double spacingSmall MEMBER spacingSmall CONSTANT)
    Q_PROPERTY(double spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(double spacingLarge MEMBER spacingLarge CONSTANT)
    Q_PROPERTY(double spacingExtraLarge MEMBER spacingExtraLarge CONSTANT)
    Q_PROPERTY(double overlayCornerRadius MEMBER overlayCornerRadius CONSTANT)
    Q_PROPERTY(double popupCornerRadius MEMBER popupCornerRadius CONSTANT)
    Q_PROPERTY(double wordHighlightOpacity MEMBER wordHighlightOpacity CONSTANT)
    Q_PROPERTY(double borderOpacity MEMBER borderOpacity CONSTANT)

public:
    static constexpr double spacingSmall = 4;
    static constexpr double spacing = 8;
    static constexpr double spacingLarge = 16;
    static constexpr double spacingExtraLarge = 24;
    static constexpr double overlayCornerRadius = 24;
    static constexpr double popupCornerRadius = 10;
    // The selected word's background: the accent at this opacity.
    static constexpr double wordHighlightOpacity = 0.18;
    // Borders of opaque capsules: the secondary text colour at this opacity.
    static constexpr double borderOpacity = 0.35;

    // Both must outlive the design.
    Design(AppPreferences &preferences, DesktopAppearance &desktop, QObject *parent = nullptr);

    // The instance the composition root installed in `engine` (see CaptionViews).
    static Design *create(QQmlEngine *engine, QJSEngine *);

    bool dark() const;
    bool increasedContrast() const;
    bool opaque() const { return increasedContrast(); }

    const QFont &pageTitle() const { return m_pageTitle; }
    const QFont &control() const { return m_control; }
    const QFont &body() const { return m_body; }
    const QFont &secondary() const { return m_secondary; }
    const QFont &caption() const { return m_caption; }
    // The caption text font at `pixelSize`, medium weight, as rows and the look-up popup draw it.
    static QFont captionText(double pixelSize);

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

signals:
    void paletteChanged();

private:
    QColor pick(QColor light, QColor dark, QColor lightContrast, QColor darkContrast) const;

    AppPreferences &m_preferences;
    DesktopAppearance &m_desktop;
    QFont m_pageTitle;
    QFont m_control;
    QFont m_body;
    QFont m_secondary;
    QFont m_caption;
};

} // namespace tarvex
