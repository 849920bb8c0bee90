#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace tarvex {

// One connection to the sound server (PulseAudio, or PipeWire through pipewire-pulse), with its
// own event thread. Queries are answered synchronously but never wait longer than the connection's
// time-out, so a hung server cannot hold the caller for good.
class PulseContext
{
public:
    struct Source
    {
        QString name;
        QString description;
        // The monitor of an output: what the computer plays, not an input device.
        bool monitor = false;
        int channelCount = 0;
        quint32 sampleRate = 0;
    };

    struct ServerInfo
    {
        QString defaultSourceName;
        QString defaultSinkName;
    };

    // None when no server accepts the connection within `timeout`.
    static std::shared_ptr<PulseContext> connect(std::chrono::milliseconds timeout);
    ~PulseContext();
    PulseContext(const PulseContext &) = delete;
    PulseContext &operator=(const PulseContext &) = delete;

    // False once the server has gone away or refused us.
    bool isConnected() const;

    // None when the list cannot be read.
    std::optional<std::vector<Source>> sources();
    std::optional<Source> source(const QString &name);
    std::optional<ServerInfo> serverInfo();
    // The monitor source of the named output; none when it has none or cannot be read.
    std::optional<QString> sinkMonitor(const QString &sinkName);

    // Runs `handler` on the connection's thread after every change of the server's sources or
    // defaults, and when the connection is lost. The handler must only hand work over.
    void setChangeHandler(std::function<void()> handler);

    // For streams made on this connection: the thread lock that guards every libpulse call.
    class Lock
    {
    public:
        explicit Lock(const PulseContext &context);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_mainloop;
    };
    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *mainloop() const { return m_mainloop; }

private:
    PulseContext(std::chrono::milliseconds timeout);
    // With the lock held: waits until `operation` is done, the connection fails or the time-out
    // passes; cancels the operation unless it is done. False unless it completed.
    bool wait(pa_operation *operation);
    static void signal(void *self);
    static void stateChanged(pa_context *context, void *self);

    std::chrono::milliseconds m_timeout;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    std::function<void()> m_changeHandler;
};

} // namespace tarvex
