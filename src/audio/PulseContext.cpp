/*
 * Holds one libpulse connection, whose threaded mainloop runs callbacks on its own thread, and
 * turns asynchronous queries into blocking calls. connect() starts that thread and waits for the
 * context to become ready; afterwards a query takes the Lock, starts an operation with an Answer
 * on its stack, and sleeps in wait() until a callback signals the mainloop. Callbacks run with the
 * mainloop lock held, so the lock guards the answers and the change handler alike. The signal is
 * shared by all waits, so each loop rechecks its own condition after waking.
 */
#include "audio/PulseContext.h"

#include <pulse/pulseaudio.h>

namespace tarvex {

namespace {

// Makes a copy, as the strings in libpulse's info structures are valid only during the callback;
// null gives a null QString.
QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

PulseContext::Source sourceOf(const pa_source_info &info)
{
    // An ordinary input has PA_INVALID_INDEX as its monitor_of_sink; a monitor has the index of
    // its output there.
    return PulseContext::Source{text(info.name), text(info.description),
                                info.monitor_of_sink != PA_INVALID_INDEX,
                                int(info.sample_spec.channels), info.sample_spec.rate};
}

// What a list or single-item query collects on the connection's thread.
template <typename Result>
struct Answer
{
    pa_threaded_mainloop *mainloop = nullptr;
    Result result{};
    bool failed = false;
};

// libpulse calls back with eol 0 for each item, then with a positive eol at the end of the list or
// a negative one on an error. The signal for an item only wakes wait(), which finds the operation
// still running and sleeps again.
template <typename Result, typename Info, typename Store>
void collect(Answer<Result> &answer, const Info *info, int eol, Store store)
{
    if (eol < 0)
        answer.failed = true;
    else if (eol == 0 && info)
        store(answer.result, *info);
    pa_threaded_mainloop_signal(answer.mainloop, 0);
}

} // namespace

PulseContext::Lock::Lock(const PulseContext &context) : m_mainloop(context.m_mainloop)
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseContext::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

// m_context stays null whether the mainloop or the context could not be made, so connect() needs
// to test only that.
PulseContext::PulseContext(std::chrono::milliseconds timeout) : m_timeout(timeout)
{
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Tarvex");
    if (m_context)
        pa_context_set_state_callback(m_context, &PulseContext::stateChanged, this);
}

std::shared_ptr<PulseContext> PulseContext::connect(std::chrono::milliseconds timeout)
{
    std::shared_ptr<PulseContext> connection(new PulseContext(timeout));
    if (!connection->m_context || pa_threaded_mainloop_start(connection->m_mainloop) < 0)
        return nullptr;

    // Held from before the connection attempt, so no state change can slip in between reading the
    // state and waiting. Declared after `connection`, the lock is released first on an early
    // return, before the destructor stops the thread.
    Lock lock(*connection);
    pa_context *context = connection->m_context;
    // Never start a server of our own: the user's session owns the sound server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    bool timedOut = false;
    struct Timer
    {
        pa_threaded_mainloop *mainloop;
        bool *timedOut;
    } timer{connection->m_mainloop, &timedOut};
    // The deadline is an absolute time in microseconds: a time-out of 500 ms adds 500 * 1000 =
    // 500000 to the current clock.
    pa_time_event *event = pa_context_rttime_new(
        context, pa_rtclock_now() + pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
            auto *timer = static_cast<Timer *>(data);
            *timer->timedOut = true;
            pa_threaded_mainloop_signal(timer->mainloop, 0);
        },
        &timer);
    while (!timedOut) {
        // The stages of connecting count as good but not ready, so the loop goes on; a failed or
        // terminated context ends it before the deadline.
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
            break;
        pa_threaded_mainloop_wait(connection->m_mainloop);
    }
    // The event points at locals of this function, so it must be gone before they are.
    if (event)
        pa_threaded_mainloop_get_api(connection->m_mainloop)->time_free(event);
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return nullptr;
    return connection;
}

PulseContext::~PulseContext()
{
    if (!m_mainloop)
        return;
    if (m_context) {
        {
            Lock lock(*this);
            // The callbacks go before the disconnect, whose change to the terminated state would
            // otherwise reach stateChanged() and the handler during destruction.
            m_changeHandler = nullptr;
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
    }
    // Stopping waits for the thread to end, so the lock must already be released: the thread needs
    // it to finish its loop.
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

void PulseContext::stateChanged(pa_context *context, void *data)
{
    auto *self = static_cast<PulseContext *>(data);
    pa_threaded_mainloop_signal(self->m_mainloop, 0);
    // No handler can be set until connect() has returned, so a failed first attempt only wakes the
    // loop there.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && self->m_changeHandler)
        self->m_changeHandler();
}

bool PulseContext::isConnected() const
{
    Lock lock(*this);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

// Takes over the caller's reference to `operation`, which the caller must not use afterwards. The
// time-out starts afresh for each call.
bool PulseContext::wait(pa_operation *operation)
{
    if (!operation)
        return false;
    struct Timer
    {
        pa_threaded_mainloop *mainloop;
        bool fired = false;
    } timer{m_mainloop};
    pa_time_event *event = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(m_timeout.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
            auto *timer = static_cast<Timer *>(data);
            timer->fired = true;
            pa_threaded_mainloop_signal(timer->mainloop, 0);
        },
        &timer);
    // Waiting releases the lock so that the connection's thread can run callbacks, and takes it
    // back before the conditions are read again.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && !timer.fired &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        pa_threaded_mainloop_wait(m_mainloop);
    // The operation's state decides, not the timer: an answer that completes just as the time-out
    // fires still counts.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    // A cancelled operation calls back no more, so the answer on the caller's stack stays safe.
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (event)
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(event);
    return done;
}

std::optional<std::vector<PulseContext::Source>> PulseContext::sources()
{
    Lock lock(*this);
    Answer<std::vector<Source>> answer{m_mainloop};
    pa_operation *operation = pa_context_get_source_info_list(
        m_context,
        [](pa_context *, const pa_source_info *info, int eol, void *data) {
            collect(*static_cast<Answer<std::vector<Source>> *>(data), info, eol,
                    [](std::vector<Source> &list, const pa_source_info &i) {
                        list.push_back(sourceOf(i));
                    });
        },
        &answer);
    // An operation that ends in a server error is also done, so `failed` has to be checked as
    // well. A server without sources gives an empty list, not none.
    if (!wait(operation) || answer.failed)
        return std::nullopt;
    return answer.result;
}

std::optional<PulseContext::Source> PulseContext::source(const QString &name)
{
    Lock lock(*this);
    Answer<std::optional<Source>> answer{m_mainloop};
    const QByteArray utf8 = name.toUtf8();
    pa_operation *operation = pa_context_get_source_info_by_name(
        m_context, utf8.constData(),
        [](pa_context *, const pa_source_info *info, int eol, void *data) {
            collect(
                *static_cast<Answer<std::optional<Source>> *>(data), info, eol,
                [](std::optional<Source> &found, const pa_source_info &i) { found = sourceOf(i); });
        },
        &answer);
    // A name the server does not know comes back as an error, so it gives none just as a time-out
    // does.
    if (!wait(operation) || answer.failed)
        return std::nullopt;
    return answer.result;
}

std::optional<PulseContext::ServerInfo> PulseContext::serverInfo()
{
    Lock lock(*this);
    Answer<std::optional<ServerInfo>> answer{m_mainloop};
    // This query calls back once and has no eol, so a null info marks the failure and collect() is
    // not used.
    pa_operation *operation = pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *answer = static_cast<Answer<std::optional<ServerInfo>> *>(data);
            if (info)
                answer->result =
                    ServerInfo{text(info->default_source_name), text(info->default_sink_name)};
            else
                answer->failed = true;
            pa_threaded_mainloop_signal(answer->mainloop, 0);
        },
        &answer);
    if (!wait(operation) || answer.failed)
        return std::nullopt;
    return answer.result;
}

std::optional<QString> PulseContext::sinkMonitor(const QString &sinkName)
{
    Lock lock(*this);
    Answer<std::optional<QString>> answer{m_mainloop};
    const QByteArray utf8 = sinkName.toUtf8();
    pa_operation *operation = pa_context_get_sink_info_by_name(
        m_context, utf8.constData(),
        [](pa_context *, const pa_sink_info *info, int eol, void *data) {
            collect(*static_cast<Answer<std::optional<QString>> *>(data), info, eol,
                    [](std::optional<QString> &monitor, const pa_sink_info &i) {
                        // Without a monitor name the result stays empty, and the caller gets none
                        // although the query succeeded.
                        if (i.monitor_source_name)
                            monitor = text(i.monitor_source_name);
                    });
        },
        &answer);
    if (!wait(operation) || answer.failed)
        return std::nullopt;
    return answer.result;
}

void PulseContext::setChangeHandler(std::function<void()> handler)
{
    // The connection's thread reads the handler under the same lock, so it cannot run one that is
    // half replaced.
    Lock lock(*this);
    m_changeHandler = std::move(handler);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *, pa_subscription_event_type_t, uint32_t, void *data) {
            auto *self = static_cast<PulseContext *>(data);
            if (self->m_changeHandler)
                self->m_changeHandler();
        },
        this);
    // A new default output arrives as a server event, so defaults are covered without watching the
    // sinks.
    const auto mask =
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    // The request is not waited for; giving up our reference does not cancel it.
    if (pa_operation *operation = pa_context_subscribe(m_context, mask, nullptr, nullptr))
        pa_operation_unref(operation);
}

} // namespace tarvex
