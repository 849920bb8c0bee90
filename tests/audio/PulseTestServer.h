#pragma once

#include "support/DrainMainExecutor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace tarvex::test {

// The private PulseAudio server that scripts/test starts: PULSE_SERVER names it. Tests that need
// it fail when it is named but cannot be reached, and only skip when run outside scripts/test.
inline bool pulseServerNamed()
{
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

// Runs pactl against the test server and returns its output; empty with a failed test otherwise.
inline QString pactl(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished(10000);
    const bool succeeded =
        finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = succeeded;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A module loaded for one test and unloaded when it goes out of scope (unless unloaded before).
class LoadedModule
{
public:
    explicit LoadedModule(const QStringList &arguments)
    {
        bool ok = false;
        const QString index = pactl(QStringList{QStringLiteral("load-module")} + arguments, &ok);
        if (ok)
            m_index = index;
    }
    ~LoadedModule() { unload(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    bool loaded() const { return !m_index.isEmpty(); }
    void unload()
    {
        if (!m_index.isEmpty())
            pactl({QStringLiteral("unload-module"), std::exchange(m_index, QString())});
    }

private:
    QString m_index;
};

// A non-monitor source named `name` over the test speakers' monitor, like a microphone that
// hears what the speakers play.
inline std::unique_ptr<LoadedModule> addMicrophone(const QString &name, const QString &description)
{
    return std::make_unique<LoadedModule>(QStringList{
        QStringLiteral("module-remap-source"), QStringLiteral("master=tarvex_null.monitor"),
        QStringLiteral("source_name=") + name,
        QStringLiteral("source_properties=device.description=") + description});
}

// Lets the main thread's work and the sound server's answers run until `done` holds or
// `timeoutMs` of real time has passed; the sound server is outside the product's clocks.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        drainMainExecutor();
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Synthetic speech played on the test speakers (the default output) until stopped.
class SpeechPlayer
{
public:
    SpeechPlayer()
    {
        m_wave = m_dir.filePath(QStringLiteral("speech.wav"));
        QProcess speak;
        speak.start(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-w"), m_wave,
                     QStringLiteral("Good morning class. Today we read the first chapter together, "
                                    "and then we talk about what it means.")});
        m_ready = speak.waitForFinished(20000) && speak.exitCode() == 0;
    }
    ~SpeechPlayer() { stop(); }

    bool ready() const { return m_ready; }
    void play()
    {
        m_player.start(QStringLiteral("paplay"), {m_wave});
        m_player.waitForStarted();
    }
    void stop()
    {
        if (m_player.state() != QProcess::NotRunning) {
            m_player.kill();
            m_player.waitForFinished();
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_wave;
    QProcess m_player;
    bool m_ready = false;
};

} // namespace tarvex::test

#define REQUIRE_PULSE_SERVER() \
    do { \
        if (!tarvex::test::pulseServerNamed()) \
            QSKIP("needs the test sound server that scripts/test starts (PULSE_SERVER)"); \
        bool reachable = false; \
        tarvex::test::pactl({QStringLiteral("info")}, &reachable); \
        QVERIFY2(reachable, "PULSE_SERVER is set but the sound server cannot be reached"); \
    } while (false)
