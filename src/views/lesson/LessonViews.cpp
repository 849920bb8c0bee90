/*
 * Registers the lesson module's QML types once per process and gives every engine passed in the
 * resource import path.
 */
#include "views/lesson/LessonViews.h"

// Generated with the QML module.
void qml_register_types_Tarvex_Views_Lesson();

namespace tarvex {

void LessonViews::install(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Tarvex_Views_Lesson();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace tarvex
