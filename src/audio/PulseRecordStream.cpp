/*
 * Records audio through PulseAudio's asynchronous API and passes it on in short views. open()
 * starts a corked stream, stateChanged() reports when it is ready, resume() then uncorks it, and
 * readable() delivers what arrives until close(). The public calls hold the context's lock while
 * they use m_stream, because the library's callbacks run on the connection's thread.
 */
#include "audio/PulseRecordStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace tarvex {

namespace {

// The capture source's buffer size: well under the conversion's per-buffer limit.
constexpr qint64 framesPerBuffer = 1024;

} // namespace

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseContext> context,
                                     std::function<void(const PCMBufferView &)> onData,
                                     std::function<void(Event)> onEvent)
    : m_context(std::move(context)), m_onData(std::move(onData)), m_onEvent(std::move(onEvent))
{ }

PulseRecordStream::~PulseRecordStream()
{
    // The library's callbacks hold a raw pointer to this object, so they must be detached before
    // the members go away.
    close();
}

bool PulseRecordStream::open(const QString &source, quint32 sampleRate, int channelCount)
{
    // The range is checked before the count is narrowed to 8 bits below; 258 channels would
    // otherwise pass as 2.
    if (channelCount <= 0 || channelCount > int(PA_CHANNELS_MAX) || sampleRate == 0)
        return false;
    PulseContext::Lock lock(*m_context);
    // A stream that failed still occupies m_stream, so close() has to come before another open().
    if (m_stream)
        return false;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sampleRate, quint8(channelCount)};
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(m_context->context(), "Tarvex capture", &spec, &map);
    if (!m_stream)
        return false;
    // Set before the read callback is registered, since readable() derives its frame size from it.
    m_format = PCMFormat{double(sampleRate), channelCount, PCMFormat::SampleFormat::float32, true};
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::stateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::readable, this);

    // Fragments of about 20 ms keep the delay short without waking the server too often.
    pa_buffer_attr attributes;
    // The value -1 leaves a field to the server. For a record stream only maxlength and fragsize
    // count; the other three concern playback.
    attributes.maxlength = quint32(-1);
    attributes.tlength = quint32(-1);
    attributes.prebuf = quint32(-1);
    attributes.minreq = quint32(-1);
    // At 48000 Hz in stereo, 20 ms are 960 frames of 8 bytes, so a fragment is 7680 bytes.
    attributes.fragsize = quint32(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
    const auto flags =
        pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    const QByteArray device = source.toUtf8();
    // On failure the callbacks are detached before the reference is dropped, and the null pointer
    // lets open() be tried again.
    if (pa_stream_connect_record(m_stream, device.constData(), &attributes, flags) < 0) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        return false;
    }
    return true;
}

QString PulseRecordStream::deviceName() const
{
    PulseContext::Lock lock(*m_context);
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return {};
    const char *name = pa_stream_get_device_name(m_stream);
    // The name belongs to the stream, so it is copied while the lock is still held.
    return name ? QString::fromUtf8(name) : QString();
}

bool PulseRecordStream::isReady() const
{
    PulseContext::Lock lock(*m_context);
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

bool PulseRecordStream::resume(std::function<void(bool)> done)
{
    PulseContext::Lock lock(*m_context);
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return false;
    // Stored before the request goes out, so that the answer finds its receiver.
    m_resumed = std::move(done);
    pa_operation *operation = pa_stream_cork(
        m_stream, 0,
        [](pa_stream *, int success, void *data) {
            auto *self = static_cast<PulseRecordStream *>(data);
            // The member is emptied before the call, so one answer is passed on at most once.
            if (auto resumed = std::exchange(self->m_resumed, nullptr))
                resumed(success != 0);
        },
        this);
    if (!operation) {
        m_resumed = nullptr;
        return false;
    }
    // This gives up only our reference; the request itself goes on and still answers.
    pa_operation_unref(operation);
    return true;
}

void PulseRecordStream::close()
{
    PulseContext::Lock lock(*m_context);
    if (!m_stream)
        return;
    // Detached first, so that the disconnect below does not come back as a Event::failed.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    // A pending resume answer finds no receiver once the stream is gone.
    m_resumed = nullptr;
    // A stream that has already failed or terminated has nothing left to disconnect and only needs
    // its reference released.
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY ||
        pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseRecordStream::stateChanged(pa_stream *stream, void *data)
{
    auto *self = static_cast<PulseRecordStream *>(data);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        self->m_onEvent(Event::ready);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // A stream ends in the same states whether its source or the whole connection went away;
        // the context's state tells the two apart.
        const bool serverLost =
            pa_context_get_state(pa_stream_get_context(stream)) != PA_CONTEXT_READY;
        self->m_onEvent(serverLost ? Event::serverLost : Event::failed);
        break;
    }
    case PA_STREAM_UNCONNECTED:
    case PA_STREAM_CREATING:
        break;
    }
}

void PulseRecordStream::readable(pa_stream *stream, size_t, void *data)
{
    auto *self = static_cast<PulseRecordStream *>(data);
    const qint64 frameBytes = qint64(self->m_format.channelCount) * 4;
    while (pa_stream_readable_size(stream) > 0) {
        const void *bytes = nullptr;
        size_t size = 0;
        // Size 0 means the buffer is empty, and then there is no fragment to drop.
        if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
            return;
        // A hole (no data, only a size) is audio the server lost; there is nothing to hand over.
        if (bytes) {
            const qint64 frames = qint64(size) / frameBytes;
            // A fragment may exceed the limit for one view: 2500 frames go out as 1024, 1024 and
            // 452.
            for (qint64 done = 0; done < frames; done += framesPerBuffer) {
                const qint64 count = std::min(framesPerBuffer, frames - done);
                const PCMBufferView view{
                    self->m_format,
                    count,
                    {{static_cast<const char *>(bytes) + done * frameBytes, count * frameBytes}}};
                self->m_onData(view);
            }
        }
        // Needed for holes too: until a fragment is dropped, peek returns the same one and the
        // loop would not advance. The views point into this memory, so it comes after the last
        // onData call.
        pa_stream_drop(stream);
    }
}

} // namespace tarvex
