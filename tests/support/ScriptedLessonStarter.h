#pragma once

#include "lesson/LessonConfiguration.h"
#include "lesson/LessonStarting.h"
#include "support/ScriptedOperation.h"

#include <QList>
#include <QUuid>

namespace tarvex {

// A lesson starter whose admissions the test answers: at once by default, or when the test
// says so once `operation` is held; failures are scripted through `operation` too.
class ScriptedLessonStarter : public LessonStarting
{
public:
    struct Call
    {
        LessonConfiguration configuration;
        QUuid sessionID;
    };

    bool isAvailable() const override { return available; }
    Task<void> start(LessonConfiguration configuration, QUuid sessionID) override;

    bool available = true;
    ScriptedOperation operation;
    QList<Call> calls;
};

} // namespace tarvex
