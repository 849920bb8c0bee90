#pragma once

#include "audio/PCMBufferView.h"
#include "audio/PulseContext.h"

#include <QString>

#include <functional>
#include <memory>

struct pa_stream;

namespace tarvex {

// One record stream of 32-bit float samples from one source, pinned to it: the server may not
// move it to another source, so when the source goes away the stream fails instead of silently
// recording something else. Callbacks run on the connection's thread and must only hand over.
class PulseRecordStream
{
public:
    enum class Event {
        ready,
        // The server ended the stream, for instance because its source went away.
        failed,
        // The connection to the server was lost.
        serverLost,
    };

    // `onData` receives buffers of at most 1024 frames, valid only during the call.
    PulseRecordStream(std::shared_ptr<PulseContext> context,
                      std::function<void(const PCMBufferView &)> onData,
                      std::function<void(Event)> onEvent);
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    // Starts connecting a paused stream; its readiness arrives as an event. False when the
    // stream cannot be made.
    bool open(const QString &source, quint32 sampleRate, int channelCount);
    // The name of the source the stream records from; empty before it is ready or once it failed.
    QString deviceName() const;
    bool isReady() const;
    // Lets the paused stream deliver; `done` says, on the connection's thread, whether the server
    // agreed. False when the request could not be sent.
    bool resume(std::function<void(bool)> done);
    // Ends the stream; no callback runs once this returns.
    void close();

private:
    static void stateChanged(pa_stream *stream, void *self);
    static void readable(pa_stream *stream, size_t bytes, void *self);

    std::shared_ptr<PulseContext> m_context;
    std::function<void(const PCMBufferView &)> m_onData;
    std::function<void(Event)> m_onEvent;
    std::function<void(bool)> m_resumed;
    pa_stream *m_stream = nullptr;
    PCMFormat m_format;
};

} // namespace tarvex
