#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QStringView>

namespace tarvex {

// Which renderer Qt Quick draws the windows with. It draws through OpenGL by default; where the
// display offers no direct rendering (Xvfb, a remote X display, a virtual machine without a
// graphics device) OpenGL is emulated on the processor, and Mesa's emulation costs about 90 MB of
// memory and a few hundred milliseconds before the first frame, while Qt's own software renderer
// draws these flat screens in a fraction of that. So on an X server without direct rendering the
// software renderer is chosen, unless the user chose a renderer (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND). Other platforms are left to Qt.
class RendererChoice
{
public:
    // Whether to draw in software on `platform`, whose X server (if it is one) offers
    // `serverExtensions`.
    static bool prefersSoftware(const QProcessEnvironment &environment, QStringView platform,
                                const QByteArrayList &serverExtensions);

    // Applies the choice to this process: call once the application object is made and before
    // any window is.
    static void apply();

    // The X extensions that tell of direct rendering, by a Mesa driver or NVIDIA's own.
    static QByteArrayList directRenderingExtensions();
};

} // namespace tarvex
