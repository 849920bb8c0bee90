#pragma once

#include <QList>
#include <QRect>

#include <optional>

namespace tarvex {

// Where the floating caption panel goes and how big it is, as pure functions of its frame and the
// screens' available rectangles (Qt's coordinates: y grows downward, a frame's origin is its
// top-left corner). The panel keeps its bottom edge when it follows the captions and its top-left
// corner when the user resizes it.
class CaptionPanelGeometry
{
public:
    static constexpr int initialWidth = 640;
    static constexpr int initialHeight = 156;
    static constexpr int minimumWidth = 480;
    static constexpr int minimumHeight = 128;
    static constexpr int maximumWidth = 1000;
    static constexpr int maximumHeight = 320;
    // The gap between a placed panel and the bottom of the screen's available area.
    static constexpr int bottomMargin = 48;

    // The first frame: centred near the bottom of the main screen, or at 0, 0 without one.
    static QRect initialFrame(std::optional<QRect> mainScreen);

    // The frame for showing the panel: unchanged while it overlaps some screen, else moved (same
    // size) to the bottom centre of the main screen; unchanged without a main screen.
    static QRect shownFrame(const QRect &frame, const QList<QRect> &screens,
                            std::optional<QRect> mainScreen);

    // The screen (available rectangle) that holds most of `frame`, or none when it is off every
    // screen.
    static std::optional<QRect> screenOf(const QRect &frame, const QList<QRect> &screens);

    // The frame that fits `contentHeight`, or none when the height changes by at most 1 point.
    // The height is capped by `panelScreen` (else `mainScreen`); a panel with a screen of its own
    // grows downward rather than past that screen's top.
    static std::optional<QRect> fittedFrame(const QRect &frame, double contentHeight,
                                            std::optional<QRect> panelScreen,
                                            std::optional<QRect> mainScreen);

    // The frame after the user has dragged by (widthDelta, heightDelta) since the gesture began
    // with `origin`: top-left corner kept, size within the limits and the room left on `screen`.
    static QRect resizedFrame(const QRect &origin, double widthDelta, double heightDelta,
                              std::optional<QRect> screen);
};

} // namespace tarvex
