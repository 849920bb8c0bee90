/*
 * Supplies the fonts, colours and motion flag that screens draw with. Fonts are built once in the
 * constructor, whereas colours are computed at each call from the settings and the desktop, so
 * there is no stored palette to refresh. The constructor forwards the sources' signals as
 * paletteChanged or reduceMotionChanged, and readers then ask again. Many colours choose among
 * four variants in pick(); others take an existing colour and replace its opacity, and so follow
 * the palette through it.
 */
#include "controls/Design.h"

#include "controls/Controls.h"
#include "controls/DesktopAppearance.h"
#include "lesson/AppPreferences.h"

#include <QGuiApplication>

namespace tarvex {

namespace {

QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

// Starts from the application's font and changes only size and weight. Sizes are rounded to whole
// pixels, so 12.5 becomes 13. The constructor stores the results, so an application font set later
// does not reach them; captionText() reads it afresh at each call.
QFont font(double pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

} // namespace

Design::Design(AppPreferences &preferences, DesktopAppearance &desktop, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_desktop(desktop),
      m_pageTitle(font(28, QFont::DemiBold)), m_control(font(15, QFont::Medium)),
      m_body(font(15, QFont::Normal)), m_secondary(font(14, QFont::Normal)),
      m_caption(font(13, QFont::Normal)), m_dialogTitle(font(17, QFont::DemiBold)),
      m_sectionTitle(font(18, QFont::Medium)), m_headline(font(16, QFont::DemiBold)),
      m_detailTitle(font(22, QFont::DemiBold)), m_displayTitle(font(24, QFont::DemiBold))
{
    // Every input of dark() and increasedContrast() needs a connection here, or QML bindings keep
    // the old colours. A desktop change is forwarded even when an explicit light or dark setting
    // hides it, which only causes a needless re-read.
    connect(&m_preferences, &AppPreferences::appearanceChanged, this, &Design::paletteChanged);
    connect(&m_desktop, &DesktopAppearance::prefersDarkChanged, this, &Design::paletteChanged);
    connect(&m_desktop, &DesktopAppearance::increasedContrastChanged, this,
            &Design::paletteChanged);
    connect(&m_desktop, &DesktopAppearance::reduceMotionChanged, this,
            &Design::reduceMotionChanged);
}

Design *Design::create(QQmlEngine *engine, QJSEngine *)
{
    // Gives nullptr when no design was installed in the engine. The lookup also marks the object
    // as owned by C++, so the engine does not delete it.
    return Controls::installed<Design>(engine);
}

QFont Design::captionText(double pixelSize)
{
    return font(pixelSize, QFont::Medium);
}

double Design::pagePadding(double width, double wideWidth)
{
    // The wide width itself counts as wide: with wideWidth 900, a width of 899 gets 24 and 900
    // gets 48.
    return width < wideWidth ? narrowPagePadding : widePagePadding;
}

QColor Design::faded(const QColor &colour, double alpha)
{
    QColor faded = colour;
    // Replaces the opacity instead of multiplying it: a separator with alpha 26 of 255 faded to
    // 0.5 becomes half opaque, not about 5%.
    faded.setAlphaF(float(alpha));
    return faded;
}

bool Design::dark() const
{
    // An explicit light or dark setting wins; only system falls through to the desktop's
    // preference.
    switch (m_preferences.appearance()) {
    case AppAppearance::light:
        return false;
    case AppAppearance::dark:
        return true;
    case AppAppearance::system:
        break;
    }
    return m_desktop.prefersDark();
}

bool Design::increasedContrast() const
{
    return m_desktop.increasedContrast();
}

bool Design::reduceMotion() const
{
    return m_desktop.reduceMotion();
}

// Contrast is tested first, then darkness. For primaryText() a dark palette gives 0xF2F2F7, and
// with increased contrast 0xFFFFFF. The parameter named dark hides the method, hence this->dark().
QColor Design::pick(QColor light, QColor dark, QColor lightContrast, QColor darkContrast) const
{
    if (increasedContrast())
        return this->dark() ? darkContrast : lightContrast;
    return this->dark() ? dark : light;
}

QColor Design::readingSurface() const
{
    return pick(rgb(0xFFFFFF), rgb(0x1E1E1E), rgb(0xFFFFFF), rgb(0x000000));
}

QColor Design::stableSurface() const
{
    return pick(rgb(0xECECEC), rgb(0x2B2B2B), rgb(0xF2F2F2), rgb(0x1A1A1A));
}

QColor Design::materialSurface() const
{
    return pick(rgb(0xF6F6F6), rgb(0x2E2E2E), rgb(0xF2F2F2), rgb(0x1A1A1A));
}

QColor Design::primaryText() const
{
    return pick(rgb(0x1D1D1F), rgb(0xF2F2F7), rgb(0x000000), rgb(0xFFFFFF));
}

QColor Design::secondaryText() const
{
    return pick(rgb(0x6E6E73), rgb(0xA1A1A6), rgb(0x3A3A3C), rgb(0xD1D1D6));
}

QColor Design::accent() const
{
    return pick(rgb(0x007AFF), rgb(0x0A84FF), rgb(0x0040DD), rgb(0x409CFF));
}

QColor Design::accentText() const
{
    return rgb(0xFFFFFF);
}

QColor Design::wordHighlight() const
{
    QColor colour = accent();
    colour.setAlphaF(wordHighlightOpacity);
    return colour;
}

QColor Design::textSelection() const
{
    QColor colour = accent();
    colour.setAlphaF(0.4f);
    return colour;
}

QColor Design::separator() const
{
    // Translucent black or white, so the line tints whatever lies beneath. Increased contrast
    // raises the alpha from 26 to 110 on light and from 31 to 130 on dark.
    return pick(QColor(0, 0, 0, 26), QColor(255, 255, 255, 31), QColor(0, 0, 0, 110),
                QColor(255, 255, 255, 130));
}

// The opacity is the same in every palette; increased contrast acts through the base colour, on
// light from 0x6E6E73 to 0x3A3A3C.
QColor Design::border() const
{
    QColor colour = secondaryText();
    colour.setAlphaF(borderOpacity);
    return colour;
}

QColor Design::live() const
{
    return pick(rgb(0x28A745), rgb(0x30D158), rgb(0x1B7F37), rgb(0x4CE070));
}

QColor Design::idle() const
{
    return secondaryText();
}

QColor Design::primaryAction() const
{
    // A screen's one main action stands out in black on light surfaces and in white on dark.
    return dark() ? rgb(0xFFFFFF) : rgb(0x000000);
}

// The exact inverse of primaryAction(); change the two together or the label may stop standing out
// from its fill.
QColor Design::primaryActionText() const
{
    return dark() ? rgb(0x000000) : rgb(0xFFFFFF);
}

// Follows darkness only, as warning() does; increased contrast leaves it unchanged.
QColor Design::destructive() const
{
    return dark() ? rgb(0xFF453A) : rgb(0xD70015);
}

QColor Design::warning() const
{
    return dark() ? rgb(0xFF9F0A) : rgb(0xC93400);
}

// The same in every palette, which its CONSTANT property relies on. Making it depend on dark()
// would also require the paletteChanged notification.
QColor Design::success() const
{
    return rgb(0x34C759);
}

QColor Design::switchKnob() const
{
    return rgb(0xFFFFFF);
}

QColor Design::shadow() const
{
    // On light this follows secondaryText(), so increased contrast darkens it; on dark it stays
    // black.
    return dark() ? rgb(0x000000) : secondaryText();
}

QColor Design::scrim() const
{
    return QColor::fromRgbF(0, 0, 0, 0.3f);
}

QColor Design::brandGradientStart() const
{
    return QColor::fromRgbF(0, 0.48f, 1);
}

QColor Design::brandGradientMiddle() const
{
    return QColor::fromRgbF(0.69f, 0.32f, 0.87f);
}

QColor Design::brandGradientEnd() const
{
    return QColor::fromRgbF(0.2f, 0.78f, 0.9f);
}

QColor Design::markGradientStart() const
{
    return rgb(0x2F7CF6);
}

QColor Design::markGradientMiddle() const
{
    return rgb(0x6A5CF0);
}

QColor Design::markGradientEnd() const
{
    return rgb(0x18B5D8);
}

} // namespace tarvex
