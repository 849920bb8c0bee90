/*
 * Computes panel frames in integer desktop coordinates and keeps no state, so a result depends on
 * the arguments alone. The caller passes in the available rectangles and applies the frame it gets
 * back; fittedFrame returns none when there is nothing worth changing. The first frame and a panel
 * found off every screen share one bottom-centre rule. Fitting measures from the bottom edge,
 * while resizing starts from the frame saved when the drag began, so its deltas are totals and not
 * steps.
 */
#include "views/captions/CaptionPanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// The frame of `size` centred on `screen`, bottomMargin above its available bottom edge.
QRect bottomCentre(const QRect &screen, QSize size)
{
    // QRect's right() and bottom() are one short of the edge; work with the edges themselves.
    const int centre = screen.x() + screen.width() / 2;
    // On a 1920 by 1080 screen at 0, 0 a 640 by 156 frame lands at x 960 - 320 = 640 and y 1080 -
    // 48 - 156 = 876.
    const int bottom = screen.y() + screen.height();
    return QRect(QPoint(centre - size.width() / 2,
                        bottom - CaptionPanelGeometry::bottomMargin - size.height()),
                 size);
}

} // namespace

QRect CaptionPanelGeometry::initialFrame(std::optional<QRect> mainScreen)
{
    const QSize size(initialWidth, initialHeight);
    return mainScreen ? bottomCentre(*mainScreen, size) : QRect(QPoint(0, 0), size);
}

QRect CaptionPanelGeometry::shownFrame(const QRect &frame, const QList<QRect> &screens,
                                       std::optional<QRect> mainScreen)
{
    const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) {
        return screen.intersects(frame);
    });
    if (onScreen || !mainScreen)
        return frame;
    return bottomCentre(*mainScreen, frame.size());
}

std::optional<QRect> CaptionPanelGeometry::screenOf(const QRect &frame, const QList<QRect> &screens)
{
    std::optional<QRect> best;
    // Starting at zero with a strict comparison leaves out screens that miss the frame and keeps
    // the earlier screen on a tie.
    qint64 bestArea = 0;
    for (const QRect &screen : screens) {
        const QRect common = screen.intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

std::optional<QRect> CaptionPanelGeometry::fittedFrame(const QRect &frame, double contentHeight,
                                                       std::optional<QRect> panelScreen,
                                                       std::optional<QRect> mainScreen)
{
    const std::optional<QRect> screen = panelScreen ? panelScreen : mainScreen;
    const int cap = screen ? std::min(maximumHeight, screen->height()) : maximumHeight;
    const double wanted = std::isfinite(contentHeight) ? std::ceil(contentHeight) : 0;
    // The cap comes last, so a screen lower than minimumHeight wins over the minimum. A height
    // that is not finite has become 0 and ends at the minimum.
    const int target = int(std::min<double>(std::max<double>(minimumHeight, wanted), cap));
    if (std::abs(frame.height() - target) <= 1)
        return std::nullopt;
    const int bottom = frame.y() + frame.height();
    int top = bottom - target;
    if (panelScreen)
        top = std::max(panelScreen->y(), top);
    return QRect(frame.x(), top, frame.width(), target);
}

QRect CaptionPanelGeometry::resizedFrame(const QRect &origin, double widthDelta, double heightDelta,
                                         std::optional<QRect> screen)
{
    int widthLimit = maximumWidth;
    int heightLimit = maximumHeight;
    if (screen) {
        const int roomRight = screen->x() + screen->width() - origin.x();
        const int roomBelow = screen->y() + screen->height() - origin.y();
        // The limit stays at or above the minimum, as the clamp in bounded needs low <= high: with
        // 300 left to the right the panel may still be 480 wide.
        widthLimit = std::clamp(roomRight, minimumWidth, maximumWidth);
        heightLimit = std::clamp(roomBelow, minimumHeight, maximumHeight);
    }
    const auto bounded = [](double wanted, int low, int high) {
        if (!std::isfinite(wanted))
            return low;
        return int(std::lround(std::clamp(wanted, double(low), double(high))));
    };
    const int width = bounded(origin.width() + widthDelta, minimumWidth, widthLimit);
    const int height = bounded(origin.height() + heightDelta, minimumHeight, heightLimit);
    return QRect(origin.x(), origin.y(), width, height);
}

} // namespace tarvex
