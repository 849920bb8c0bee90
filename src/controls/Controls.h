#pragma once

#include <QObject>
#include <QQmlEngine>

namespace tarvex {

class Design;
class DesktopLinks;
class InterfaceTexts;

// Prepares a QML engine for the shared controls: the module's types and import path, the
// `Design` and `InterfaceTexts` singletons (the objects the composition root made), and network
// access that reaches the program's resources and local files only.
class Controls
{
public:
    // Both objects must outlive the engine's use of them.
    static void install(QQmlEngine &engine, Design &design, InterfaceTexts &texts);
    // The `Links` singleton of `engine`; without one, the engine makes its own over the session
    // bus. `links` must outlive the engine's use of it.
    static void install(QQmlEngine &engine, DesktopLinks &links);

    // The object of type T installed in `engine`, or nullptr; used by the singletons' create().
    template <class T>
    static T *installed(QQmlEngine *engine)
    {
        if (!engine)
            return nullptr;
        T *object = qobject_cast<T *>(
            engine->property(T::staticMetaObject.className()).template value<QObject *>());
        if (object)
            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        return object;
    }
};

} // namespace tarvex
