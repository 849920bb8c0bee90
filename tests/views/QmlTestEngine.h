#pragma once

#include "views/QmlWarnings.h"

#include <QQmlEngine>

namespace tarvex {

// The QML engine of every test that loads QML: from its making on, a warning of the engine fails
// the running test.
class QmlTestEngine : public QQmlEngine
{
public:
    QmlTestEngine() { failOnQmlWarnings(); }
};

} // namespace tarvex
