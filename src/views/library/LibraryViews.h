#pragma once

#include <QQmlEngine>

namespace tarvex {

// Prepares a QML engine for the records screen: the module Tarvex.Views.Library. The caption
// views' install (styles, language, icons) and the lesson views' (the course picker of the record
// detail) must have run on the same engine.
class LibraryViews
{
public:
    static void install(QQmlEngine &engine);
};

} // namespace tarvex
