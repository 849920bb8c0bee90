#pragma once

#include <QQmlEngine>

namespace tarvex {

// Prepares a QML engine for the lesson screens: the module Tarvex.Views.Lesson. The caption
// views' install (styles, language, icons) must have run on the same engine.
class LessonViews
{
public:
    static void install(QQmlEngine &engine);
};

} // namespace tarvex
