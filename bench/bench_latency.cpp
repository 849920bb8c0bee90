// How late Tarvex itself makes the captions, on each side of the speech service, over the real
// pipeline and the project's test services. Run it inside the services of `scripts/ci-services`
// (an X display with a window manager, PulseAudio with its pipe source, a session bus):
//
//   d=$(mktemp -d); scripts/ci-services start "$d"; . "$d/env"; bench_latency; ...stop "$d"
//
// - Sound to socket: a click written into the sound server's pipe source while a lesson records
//   from it, to the audio frame that holds it arriving over TLS at the fake speech peer, which
//   looks for the click in every frame it reads.
// - Reply to pixels: a reply of the fake speech peer that completes a caption (its sentence,
//   final, with its translation), from its bytes leaving the peer to the first swapped frame of
//   the main window's reading list, and of the floating panel, that shows its sentence.
// - Final reply to saved record: when the lesson ends, the service's final reply confirms every
//   caption of the lesson at once, two events each (some 6,000 at 3 hours); from its bytes
//   leaving the peer to the lesson's record saved, which ends the lesson.
//
// The first two are given as p50 / p99 / worst over the measured events (the first few warm up
// and do not count), the last once, in a lesson whose session already holds the captions of 10
// minutes and of 3 hours (one every four seconds; other lengths in minutes on the command line),
// each lesson in a fresh process of its own. Each event is split into shares at moments it really
// passes, one after the other, so that an event's shares are never below zero and add up to its
// total:
// - sound to socket: the click's piece of audio written, the piece that ends the click's 20 ms
//   frame written (the peer says where in its frame the click lies, and the feeding thread notes
//   when it wrote each piece), and the frame at the peer. What lies between the last two (the
//   sound server's hand-over, Tarvex's own work and the socket) cannot be told apart from outside
//   the application; a record stream of the bench's own on the same source, with the capture's
//   settings, shows beside it when the sound server hands the click over.
// - reply to pixels: the reply handed to the peer's socket, the main window's look-up taking in
//   the session's captions with the sentence and its translation (the first thing to hear of
//   them: the screens' models come after it), and per window the frame whose scene first holds
//   both rows, laid out and visible, and that frame swapped.
// The application runs as it does for a user: system clocks, the speech connection on its own
// thread, records in SQLite, the software renderer on a display without direct rendering; the
// peer runs on a thread of its own so that it reads and answers whatever the application's
// threads are doing.
//
// With BENCH_LATENCY_EVENTS=PREFIX set, every event's moments go to PREFIX-<minutes>.csv, to see
// how the delays cluster in time. With BENCH_LATENCY_PERF=FIFO set, "enable" is written to FIFO
// as the measured events begin and "disable" once they are over: FIFO is the control of
// `perf record --control=fifo:FIFO --delay=-1 ... bench_latency --lesson MINUTES`, whose profile
// then holds the measured events alone, the same number in every length of lesson.
//
// Exits 1 when the peer does not find a click, a caption never appears or the lesson does not end
// in order with its record saved as completed. Build it in Release.
#include "account/SignInHarness.h"
#include "captions/CaptionReplies.h"
#include "classroom/ClassroomDesk.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeSonioxPeer.h"
#include "support/OpenedLinks.h"
#include "support/TestCertificateAuthority.h"

#include "account/AccountController.h"
#include "account/DesktopAuthConfiguration.h"
#include "app/AppState.h"
#include "app/MainWindowScene.h"
#include "app/PlatformChoice.h"
#include "app/PlatformServices.h"
#include "app/RendererChoice.h"
#include "audio/AudioInputController.h"
#include "audio/PulseContext.h"
#include "audio/PulseDeviceCatalog.h"
#include "audio/PulseRecordStream.h"
#include "lesson/AppPreferences.h"
#include "lesson/SessionCoordinator.h"
#include "lesson/WordLookupController.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/ContinuousClock.h"
#include "support/async/MainExecutor.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/SystemClock.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanelBridge.h"
#include "views/captions/LookupTextItem.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using namespace std::chrono_literals;

// The lengths of lesson whose captions are pre-loaded, in minutes, and how often a caption came.
constexpr int defaultLessons[] = {10, 180};
constexpr int secondsPerCaption = 4;
// Events measured on each side, after the ones that warm up.
constexpr int warmUpEvents = 20;
constexpr int measuredEvents = 250;
constexpr int totalEvents = warmUpEvents + measuredEvents;

// The pipe source takes 16 kHz mono s16le; it is fed in pieces of 5 ms at the pace of real time.
constexpr int sampleRate = 16000;
constexpr int samplesPerPiece = 80;
constexpr auto pieceDuration = 5ms;
// The application's audio frames are 20 ms, four pieces.
constexpr int samplesPerFrame = 320;
constexpr int piecesPerFrame = samplesPerFrame / samplesPerPiece;
// A click: 1 ms at half of full scale, every 150 to 200 ms, so that each one stands alone in the
// stream whatever the delay.
constexpr int clickSamples = 16;
constexpr qint16 clickLevel = 16384;
constexpr int minPiecesBetweenClicks = 30;
constexpr int maxPiecesBetweenClicks = 40;
// A click is found where the signal rises above this level after 50 ms below it.
constexpr float onsetLevel = 0.1f;
constexpr int quietBeforeOnset = 800;
// How long a click may take to reach the peer, and a caption to appear, before the bench fails.
constexpr qint64 clickTimeoutNs = 3'000'000'000;
constexpr int captionTimeoutMs = 5000;

const AudioInputDevice pipeDevice{QStringLiteral("tarvex_pipe"),
                                  QStringLiteral("Tarvex_Test_Pipe")};

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QString::fromLatin1(fields.mid(0, 3).join(' '));
}

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_latency: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::fflush(stderr);
    // The application's threads are in the middle of a lesson: nothing is left to tidy.
    std::_Exit(1);
}

// Runs the event loop as the application's own runs, until `condition` holds or `timeoutMs` has
// passed. QTest's waits would not do: they sleep 10 ms between their passes over the events,
// and the lesson's audio, which crosses the main thread, falls behind them.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    const QDeadlineTimer deadline(timeoutMs);
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = condition();
        if (met || deadline.hasExpired())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return met;
}

void runFor(int milliseconds)
{
    [[maybe_unused]] const bool never = runUntil([] { return false; }, milliseconds);
}

// Finds the start of each click in a stream of samples.
class OnsetDetector
{
public:
    bool feed(float sample)
    {
        if (std::abs(sample) < onsetLevel) {
            ++m_quiet;
            return false;
        }
        const bool onset = m_quiet >= quietBeforeOnset;
        m_quiet = 0;
        return onset;
    }

private:
    qint64 m_quiet = quietBeforeOnset;
};

// The moments each click passed a point of the way, in the order of the clicks; any thread.
struct ClickTimes
{
    enum Point { written, delivered, atPeer, pointCount };

    void record(Point point, qint64 time)
    {
        std::lock_guard lock(m_lock);
        m_times[point].push_back(time);
    }
    std::vector<qint64> times(Point point) const
    {
        std::lock_guard lock(m_lock);
        return m_times[point];
    }
    std::size_t count(Point point) const
    {
        std::lock_guard lock(m_lock);
        return m_times[point].size();
    }
    // Where in its frame the peer found each click, in samples.
    void recordOffset(int offset)
    {
        std::lock_guard lock(m_lock);
        m_offsets.push_back(offset);
    }
    std::vector<int> offsets() const
    {
        std::lock_guard lock(m_lock);
        return m_offsets;
    }
    // When each click's piece of audio, and the three after it, were written: a frame holds four
    // pieces, so the one that ends the click's frame is among them.
    void recordPiece(std::size_t click, int piece, qint64 time)
    {
        std::lock_guard lock(m_lock);
        if (m_pieces.size() <= click)
            m_pieces.resize(click + 1);
        m_pieces[click][std::size_t(piece)] = time;
    }
    std::vector<std::array<qint64, piecesPerFrame>> pieces() const
    {
        std::lock_guard lock(m_lock);
        return m_pieces;
    }

private:
    mutable std::mutex m_lock;
    std::vector<qint64> m_times[pointCount];
    std::vector<int> m_offsets;
    std::vector<std::array<qint64, piecesPerFrame>> m_pieces;
};

// The clicks the peer finds in one audio frame.
void findClicks(OnsetDetector &detector, const QByteArray &frame, ClickTimes &times)
{
    const qint64 now = nowNs();
    const auto *samples = reinterpret_cast<const qint16 *>(frame.constData());
    for (qsizetype i = 0; i < frame.size() / 2; ++i) {
        if (detector.feed(float(qFromLittleEndian(samples[i])) / 32768.0f)) {
            times.record(ClickTimes::atPeer, now);
            times.recordOffset(int(i));
        }
    }
}

// Feeds the pipe source with silence at the pace of real time, from its own thread, and clicks
// once asked to. Time in which the thread was not scheduled is skipped, not caught up in a burst.
// The pipe source reads its pipe only while something records from it: what waits in the pipe
// when recording starts arrives in one burst, more than a capture keeps. So the pipe is emptied
// first, and fed only once the lesson records.
class ClickWriter
{
public:
    explicit ClickWriter(ClickTimes &times) : m_times(times)
    {
        const QByteArray path = qgetenv("TARVEX_TEST_PULSE_PIPE");
        if (path.isEmpty())
            return;
        const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        if (reader >= 0) {
            char bytes[4096];
            while (::read(reader, bytes, sizeof bytes) > 0) { }
            ::close(reader);
        }
        m_fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
    }
    ~ClickWriter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClickWriter(const ClickWriter &) = delete;
    ClickWriter &operator=(const ClickWriter &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    void feed()
    {
        if (m_fd >= 0 && !m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    void click(int count) { m_clicksLeft = count; }
    qint64 failedWrites() const { return m_failedWrites; }

private:
    void run()
    {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        int countdown = minPiecesBetweenClicks;
        // The click whose frame is still being written, and which of its pieces comes next.
        std::size_t clicksWritten = 0;
        int framePiece = piecesPerFrame;
        const qint64 piece = std::chrono::nanoseconds(pieceDuration).count();
        qint16 samples[samplesPerPiece];
        while (!m_stop) {
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            std::fill(std::begin(samples), std::end(samples), qint16(0));
            const bool clicks = m_clicksLeft > 0 && --countdown <= 0;
            if (clicks) {
                for (int i = 0; i < clickSamples; ++i)
                    samples[i] = qToLittleEndian(clickLevel);
            }
            const qint64 before = nowNs();
            const ssize_t written = ::write(m_fd, samples, sizeof samples);
            if (written != ssize_t(sizeof samples)) {
                ++m_failedWrites;
            } else if (clicks) {
                m_times.record(ClickTimes::written, before);
                m_times.recordPiece(clicksWritten++, 0, before);
                framePiece = 1;
                --m_clicksLeft;
                countdown = int(QRandomGenerator::global()->bounded(minPiecesBetweenClicks,
                                                                    maxPiecesBetweenClicks + 1));
            } else if (framePiece < piecesPerFrame) {
                m_times.recordPiece(clicksWritten - 1, framePiece++, before);
            }
            qint64 due = qint64(next.tv_sec) * 1'000'000'000 + next.tv_nsec + piece;
            const qint64 now = nowNs();
            if (due < now - 50'000'000)
                due = now;
            next.tv_sec = time_t(due / 1'000'000'000);
            next.tv_nsec = long(due % 1'000'000'000);
        }
    }

    ClickTimes &m_times;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_clicksLeft = 0;
    std::atomic<qint64> m_failedWrites = 0;
};

// The fake speech peer on a thread of its own: it finds the clicks in the audio frames it reads
// and sends the replies it is handed, noting when their bytes left.
class PeerThread
{
public:
    explicit PeerThread(ClickTimes &times) : m_times(times)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_peer = new FakeSonioxPeer;
                m_endpoint = m_peer->endpointText();
                // The end of the audio is answered below, where its moment is noted.
                m_peer->expect(FakeSonioxPeer::Script().atEndOfAudio({}));
                QObject::connect(&m_peer->server(), &TlsWebSocketServer::peerConnected, m_peer,
                                 [this](QWebSocket *socket) { adopt(socket); });
            },
            Qt::BlockingQueuedConnection);
    }
    ~PeerThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_peer; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    PeerThread(const PeerThread &) = delete;
    PeerThread &operator=(const PeerThread &) = delete;

    QString endpoint() const { return m_endpoint; }
    // Milliseconds of lesson audio the peer has read.
    double audioMs() const { return double(m_frames.load()) * 20; }
    qint64 frames() const { return m_frames; }
    // The moment just before the final reply to the end of the audio was handed to the socket;
    // 0 until then.
    qint64 finalReplySent() const { return m_finalReplySent; }
    // Sends `text` as soon as the peer's thread gets to it; `sent`, when given, receives the
    // moment just before its bytes are handed to the socket.
    void send(QByteArray text, std::atomic<qint64> *sent = nullptr)
    {
        QMetaObject::invokeMethod(&m_context, [this, text = std::move(text), sent] {
            if (!m_socket)
                return;
            if (sent)
                *sent = nowNs();
            m_socket->sendTextMessage(QString::fromUtf8(text));
            m_socket->flush();
        });
    }

private:
    void adopt(QWebSocket *socket)
    {
        m_socket = socket;
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, m_peer,
                         [this](const QByteArray &frame) {
                             findClicks(m_detector, frame, m_times);
                             ++m_frames;
                         });
        // The service's orderly end: the final reply, which confirms every caption of the
        // connection, then the close.
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, m_peer, [this, socket](const QString &text) {
                if (!text.isEmpty())
                    return;
                m_finalReplySent = nowNs();
                socket->sendTextMessage(QString::fromUtf8(FakeSonioxPeer::finishedReply()));
                socket->close(QWebSocketProtocol::CloseCodeNormal);
            });
    }

    ClickTimes &m_times;
    QThread m_thread;
    QObject m_context;
    FakeSonioxPeer *m_peer = nullptr;
    QString m_endpoint;
    QPointer<QWebSocket> m_socket;
    OnsetDetector m_detector;
    std::atomic<qint64> m_frames = 0;
    std::atomic<qint64> m_finalReplySent = 0;
};

// A listener on the pipe source beside the lesson's own capture: a record stream with the
// capture's own settings, which notes when the sound server hands each click over.
class SoundServerProbe
{
public:
    explicit SoundServerProbe(ClickTimes &times) : m_times(times) { }
    ~SoundServerProbe()
    {
        if (m_stream)
            m_stream->close();
    }
    SoundServerProbe(const SoundServerProbe &) = delete;
    SoundServerProbe &operator=(const SoundServerProbe &) = delete;

    bool start()
    {
        m_context = PulseContext::connect(5s);
        if (!m_context)
            return false;
        m_stream = std::make_unique<PulseRecordStream>(
            m_context,
            [this](const PCMBufferView &view) {
                const qint64 now = nowNs();
                const auto *samples = static_cast<const float *>(view.buffers[0].data);
                for (qint64 i = 0; i < view.frameLength * view.format.channelCount; ++i) {
                    if (m_detector.feed(samples[i]))
                        m_times.record(ClickTimes::delivered, now);
                }
            },
            [](PulseRecordStream::Event) {});
        return m_stream->open(pipeDevice.uid, sampleRate, 1) &&
               runUntil([&] { return m_stream->isReady(); }, 5000) && m_stream->resume([](bool) {});
    }

private:
    ClickTimes &m_times;
    std::shared_ptr<PulseContext> m_context;
    std::unique_ptr<PulseRecordStream> m_stream;
    OnsetDetector m_detector;
};

// One reply that completes a caption, and when it passed each point on its way to the screen.
struct ReplyEvent
{
    // What begins its sentence and its translation.
    QString marker;
    QString translationMarker;
    std::atomic<qint64> sent = 0;
    qint64 inSession = 0;
    // Per window (the main window, the panel): the frame whose scene first held the caption, and
    // when that frame was swapped.
    qint64 synchronised[2] = {0, 0};
    qint64 swapped[2] = {0, 0};
};

bool showsInScene(QQuickItem *item, const QQuickWindow &window)
{
    const QRectF area = item->mapRectToScene(item->boundingRect());
    if (!area.intersects(QRectF(QPointF(0, 0), QSizeF(window.size()))))
        return false;
    double opacity = 1;
    for (QQuickItem *parent = item; parent; parent = parent->parentItem()) {
        opacity *= parent->opacity();
        if (parent != item && parent->clip() &&
            !area.intersects(parent->mapRectToScene(parent->boundingRect())))
            return false;
    }
    return opacity > 0;
}

// Whether `window`'s scene holds the reply's caption: its sentence as a laid-out, visible row of
// words, and its translation as laid-out, visible text.
bool holdsCaption(const QQuickWindow &window, const ReplyEvent &event)
{
    bool sentence = false;
    bool translation = false;
    QList<QQuickItem *> queue{window.contentItem()};
    while (!queue.isEmpty() && !(sentence && translation)) {
        QQuickItem *item = queue.takeFirst();
        if (!item->isVisible())
            continue;
        if (auto *row = qobject_cast<LookupTextItem *>(item)) {
            sentence = sentence || (row->source().contains(event.marker) &&
                                    row->measuredSource() == row->source() &&
                                    !row->rectangles().isEmpty() && showsInScene(row, window));
        } else if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
            translation =
                translation ||
                (item->property("text").toString().contains(event.translationMarker) &&
                 item->property("contentWidth").toReal() > 0 && showsInScene(item, window));
        }
        queue.append(item->childItems());
    }
    return sentence && translation;
}

// Follows the reply under way into both windows' frames. The windows' signals may come on their
// render threads, while the main thread waits for the scene to be synchronised.
class FrameWatch
{
public:
    void watch(QQuickWindow *window, int index)
    {
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this, window, index] {
                const qint64 now = nowNs();
                std::lock_guard lock(m_lock);
                if (m_current && !m_current->synchronised[index] &&
                    holdsCaption(*window, *m_current))
                    m_current->synchronised[index] = now;
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this, index] {
                const qint64 now = nowNs();
                std::lock_guard lock(m_lock);
                if (m_current && m_current->synchronised[index] && !m_current->swapped[index])
                    m_current->swapped[index] = now;
            },
            Qt::DirectConnection);
    }
    // The main window's look-up hears of the session's new captions before anything else does:
    // watched before the screens are made, the stamp comes before any of their work.
    void watchSession(WordLookupController &lookup)
    {
        QObject::connect(&lookup, &WordLookupController::segmentsChanged, &lookup, [this, &lookup] {
            const qint64 now = nowNs();
            std::lock_guard lock(m_lock);
            if (!m_current || m_current->inSession)
                return;
            const QList<CaptionSegment> shown = lookup.segments();
            for (qsizetype i = std::max<qsizetype>(0, shown.size() - 3); i < shown.size(); ++i) {
                if (shown[i].source.contains(m_current->marker) &&
                    shown[i].translation.contains(m_current->translationMarker))
                    m_current->inSession = now;
            }
        });
    }
    void follow(ReplyEvent *event)
    {
        std::lock_guard lock(m_lock);
        m_current = event;
    }
    bool shownInBoth(const ReplyEvent &event)
    {
        std::lock_guard lock(m_lock);
        return event.swapped[0] && event.swapped[1];
    }

private:
    std::mutex m_lock;
    ReplyEvent *m_current = nullptr;
};

struct Figures
{
    double p50 = 0;
    double p99 = 0;
    double worst = 0;
};

// Nearest-rank percentiles of milliseconds.
Figures figures(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    const auto rank = [&](double p) {
        const auto index = std::size_t(std::ceil(p * double(values.size()))) - 1;
        return values[std::min(index, values.size() - 1)];
    };
    return {rank(0.5), rank(0.99), values.back()};
}

QString line(const char *what, const std::vector<double> &values)
{
    const Figures f = figures(values);
    return QStringLiteral("  %1 p50 %2 ms, p99 %3 ms, worst %4 ms\n")
        .arg(QLatin1String(what), -40)
        .arg(f.p50, 6, 'f', 1)
        .arg(f.p99, 6, 'f', 1)
        .arg(f.worst, 6, 'f', 1);
}

double ms(qint64 from, qint64 to)
{
    return double(to - from) / 1e6;
}

// The service's source tokens carry the space before their word: without it, one sentence's full
// stop would be glued to the next sentence's first letter, and the text would never end a
// sentence.
QString preloadedSentence(int index)
{
    return QStringLiteral("%1Sentence %2 of the lecture, about forces, motion and moving bodies.")
        .arg(index == 0 ? QString() : QStringLiteral(" "))
        .arg(index + 1, 4, 10, QLatin1Char('0'));
}

QString preloadedTranslation(int index)
{
    return QStringLiteral("讲座的第%1句，关于力、运动和运动的物体。")
        .arg(index + 1, 4, 10, QLatin1Char('0'));
}

// The moments an event passed, one after the other; the spans between them are its shares.
using Moments = std::vector<qint64>;

// The shares of events that passed the same moments: each share's values and the totals, over
// the events that passed every moment in order. An event with a moment missing is counted
// apart, and so is one with a moment earlier than the one before it (a share below zero),
// which the bench reports rather than hides.
class Shares
{
public:
    explicit Shares(std::size_t moments) : m_values(moments - 1) { }

    void add(const Moments &moments)
    {
        if (std::find(moments.cbegin(), moments.cend(), 0) != moments.cend()) {
            ++m_incomplete;
            return;
        }
        qint64 sum = 0;
        bool negative = false;
        for (std::size_t i = 1; i < moments.size(); ++i) {
            const qint64 share = moments[i] - moments[i - 1];
            negative = negative || share < 0;
            sum += share;
            m_values[i - 1].push_back(double(share) / 1e6);
        }
        m_negative += negative ? 1 : 0;
        m_unbalanced += sum != moments.back() - moments.front() ? 1 : 0;
        m_totals.push_back(ms(moments.front(), moments.back()));
    }

    const std::vector<double> &totals() const { return m_totals; }
    const std::vector<double> &share(std::size_t index) const { return m_values[index]; }
    QString check() const
    {
        return QStringLiteral("  shares: %1 events with a moment missing, %2 with a share below "
                              "zero, %3 whose shares do not add up to their total\n")
            .arg(m_incomplete)
            .arg(m_negative)
            .arg(m_unbalanced);
    }

private:
    std::vector<std::vector<double>> m_values;
    std::vector<double> m_totals;
    int m_incomplete = 0;
    int m_negative = 0;
    int m_unbalanced = 0;
};

// The moments of click `i`: written, the piece that ends its frame written, the frame at the
// peer. The click starts its piece, and the peer found it `offset` samples into its frame.
Moments clickMoments(const ClickTimes &clicks, std::size_t i)
{
    const std::vector<qint64> written = clicks.times(ClickTimes::written);
    const std::vector<qint64> atPeer = clicks.times(ClickTimes::atPeer);
    const std::vector<int> offsets = clicks.offsets();
    const auto pieces = clicks.pieces();
    Moments moments{i < written.size() ? written[i] : 0, 0, i < atPeer.size() ? atPeer[i] : 0};
    if (i < offsets.size() && i < pieces.size() && offsets[i] >= 0 && offsets[i] < samplesPerFrame)
        moments[1] = pieces[i][std::size_t((samplesPerFrame - 1 - offsets[i]) / samplesPerPiece)];
    return moments;
}

// The moments of a reply on its way to window `w`: sent, in the session, in the window's scene,
// in a swapped frame.
Moments replyMoments(const ReplyEvent &event, int w)
{
    return {event.sent, event.inSession, event.synchronised[w], event.swapped[w]};
}

// Writes every event's moments to `path`-`minutes`.csv, to see how the delays cluster in time;
// an event that did not pass a point has no figure there. Clicks give their total, the frame's
// audio still to come, the rest to the peer and, beside them, the sound server's hand-over to
// the bench's own listener; replies (to the reading list, and to the panel) their total, the
// session's share, the scene's and the frame's.
void writeEvents(const QString &path, int minutes, const ClickTimes &clicks,
                 const std::vector<std::unique_ptr<ReplyEvent>> &replies)
{
    QFile file(QStringLiteral("%1-%2.csv").arg(path).arg(minutes));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream csv(&file);
    const std::vector<qint64> written = clicks.times(ClickTimes::written);
    const std::vector<qint64> delivered = clicks.times(ClickTimes::delivered);
    const qint64 origin = written.empty() ? 0 : written.front();
    const auto span = [&](qint64 from, qint64 to) {
        return from && to ? QString::number(ms(from, to), 'f', 2) : QString();
    };
    csv << "side,event,start_ms,total_ms,stage1_ms,stage2_ms,stage3_ms\n";
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Moments moments = clickMoments(clicks, i);
        csv << "click," << i << ',' << span(origin, written[i]) << ','
            << span(moments[0], moments[2]) << ',' << span(moments[0], moments[1]) << ','
            << span(moments[1], moments[2]) << ','
            << span(written[i], i < delivered.size() ? delivered[i] : 0) << '\n';
    }
    for (int w = 0; w < 2; ++w) {
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const Moments moments = replyMoments(*replies[i], w);
            csv << (w == 0 ? "reply," : "panel,") << i << ',' << span(origin, moments[0]) << ','
                << span(moments[0], moments[3]) << ',' << span(moments[0], moments[1]) << ','
                << span(moments[1], moments[2]) << ',' << span(moments[2], moments[3]) << '\n';
        }
    }
}

// The application as the composition root builds it, on the system clocks and the real sound
// server, talking to the fake Tarvex service and the fake speech peer over TLS on 127.0.0.1.
struct Application
{
    // `beforeScreens` sees the composition root before the main window's screens are made.
    Application(const QString &speechEndpoint, const std::function<void(AppState &)> &beforeScreens)
    {
        desk.speechEndpoint = speechEndpoint;
        http.serve(
            [this](const FakeTarvexService::Request &request) { return desk.answer(request); });
        PlatformServices platform = PlatformServices::system();
        platform.secrets = std::make_shared<FakeSecretBackend>();
        platform.serviceOrigin = http.origin();
        platform.testEndpoints = {http.origin()};
        platform.speechEndpoints = {speechEndpoint};
        platform.tls = TestCertificateAuthority::shared().clientConfiguration();
        // The service's documents are dated from 2030-01-01T12:00Z; the wall clock starts there.
        const double started = clock->now();
        platform.clock = clock;
        platform.bootClock = bootClock;
        platform.wallClock = WallClock([clock = clock, started] {
            return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"), Qt::ISODate)
                .addMSecs(qint64((clock->now() - started) * 1000));
        });
        platform.dataFolder = folder.path();
        platform.cacheFolder = folder.filePath(QStringLiteral("cache"));
        platform.openBrowser = [](QUrl) { return OpenedLinks::answer(true); };
        platform.systemBus = QDBusConnection(QStringLiteral("tarvex-no-bus"));
        platform.sessionBus = QDBusConnection(QStringLiteral("tarvex-no-bus"));
        platform.makePanel = [this](CaptionOverlayController &overlay) {
            return CaptionPanelBridge::maker(scene->engine())(overlay);
        };
        state = std::make_unique<AppState>(preferences, std::move(platform));
        beforeScreens(*state);
        scene = std::make_unique<MainWindowScene>(*state);
    }

    ~Application()
    {
        if (AppState::lessonActive(session().phase())) {
            session().end();
            [[maybe_unused]] const bool ended =
                runUntil([this] { return !AppState::lessonActive(session().phase()); }, 20000);
        }
        const JobHandle<void> shutdown =
            spawn(mainExecutor(), [audio = state->audio()] { return audio->shutdown(); });
        [[maybe_unused]] const bool stopped =
            runUntil([&] { return shutdown.isFinished(); }, 20000);
        scene.reset();
        state.reset();
        // The jobs the application's objects cancelled as they went end on the main executor.
        drainMainExecutor();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SessionCoordinator &session() const { return *state->session(); }
    AccountController &account() const { return *state->desktopAccount(); }

    // Signs in through the browser as user-1, as the account's tests do.
    bool signIn()
    {
        using namespace signInDocuments;
        using Reply = FakeTarvexService::Reply;
        http.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
        const JobHandle<void> login =
            spawn(mainExecutor(), [this] { return account().login(InterfaceLanguage::english); });
        if (!runUntil([&] { return login.isFinished(); }, 20000))
            return false;
        http.script("POST", path("exchange"), Reply::json(200, tokens()));
        http.script("POST", path("activate"), Reply::json(200, activation("active")));
        http.script("GET", path("me"), Reply::json(200, me()));
        http.script("GET", devicesPath, Reply::json(200, devices));
        const QString callback = http.signInCallback(
            DesktopAuthConfiguration::forOrigin(http.origin(), {http.origin()})->redirectURI());
        return account().handleCallback(callback) &&
               runUntil(
                   [this] {
                       return account().phase() == AccountController::Phase::signedIn &&
                              !account().summaryBusy() && !account().devicesBusy();
                   },
                   20000);
    }

    bool startLesson()
    {
        LessonConfiguration configuration;
        configuration.input = LessonInput::microphone;
        configuration.microphone = MicrophoneSelection::device(pipeDevice.uid);
        configuration.microphoneSnapshot = pipeDevice;
        configuration.saveText = true;
        return session().start(configuration) &&
               runUntil([this] { return session().phase() == SessionPhase::live; }, 20000);
    }

    FakeTarvexService http;
    ClassroomDesk desk;
    // Held here as well, so that the jobs the application cancels as it goes, which end once it
    // has gone, still find their clocks.
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<ContinuousClock> bootClock = std::make_shared<ContinuousClock>();
    QTemporaryDir folder;
    MemoryDefaultsStore defaults;
    AppPreferences preferences{defaults, {QStringLiteral("en")}};
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindowScene> scene;
};

// The lesson's phase and notice, for a failure's message.
QString lessonState(const SessionCoordinator &session)
{
    QString text = QString::fromLatin1(storedName(session.phase()));
    if (session.notice())
        text += QStringLiteral(", notice ") + QString::fromLatin1(storedName(*session.notice()));
    return text;
}

QString shownText(qint64 swapped)
{
    return swapped ? QStringLiteral("shown") : QStringLiteral("not shown");
}

QQuickWindow *captionPanel()
{
    for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
        if (candidate->inherits("tarvex::CaptionPanel") && candidate->isVisible())
            return qobject_cast<QQuickWindow *>(candidate);
    }
    return nullptr;
}

// Tells a profiler listening on BENCH_LATENCY_PERF to enable or disable its events.
void tellProfiler(const char *command)
{
    const QString path = qEnvironmentVariable("BENCH_LATENCY_PERF");
    if (path.isEmpty())
        return;
    QFile control(path);
    if (!control.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        control.write(command) != qint64(std::strlen(command)))
        fail(QStringLiteral("the profiler's control %1 cannot be written").arg(path));
}

// One lesson with `minutes` of captions pre-loaded, measured in this process.
int measure(int minutes)
{
    const QString loadBefore = loadAverage();
    ClickTimes clicks;
    ClickWriter writer(clicks);
    if (!writer.isOpen())
        fail(QStringLiteral("the test sound server's pipe (TARVEX_TEST_PULSE_PIPE) cannot be "
                            "opened: run inside scripts/ci-services"));
    PeerThread peer(clicks);
    // What the windows' and the session's signals reach, made before the application and so
    // gone only after it.
    FrameWatch frames;
    std::vector<std::unique_ptr<ReplyEvent>> replies;
    ReplyEvent *current = nullptr;
    Application app(peer.endpoint(),
                    [&frames](AppState &state) { frames.watchSession(*state.lookup()); });
    QQuickWindow *window = app.scene->window();
    if (!window)
        fail(QStringLiteral("the main window did not load"));
    window->setPosition(20, 20);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        fail(QStringLiteral("the main window was not shown"));
    if (!app.signIn())
        fail(QStringLiteral("the account did not sign in"));
    // The screens are loaded before the lesson's audio starts: while the main thread loads one,
    // the audio waits, and a second's wait is more than the capture keeps. The classroom screen
    // is chosen before the lesson, the floating panel as soon as the lesson lets it show.
    app.state->setDestination(Destination::classroom);
    runFor(1000);
    // How long its first showing holds the main thread, which also carries the lesson's audio.
    double panelShowMs = 0;
    const QMetaObject::Connection showPanel =
        QObject::connect(app.state->session(), &SessionCoordinator::phaseChanged, [&] {
            if (app.session().phase() != SessionPhase::live || panelShowMs > 0)
                return;
            const qint64 before = nowNs();
            app.state->overlay()->show();
            panelShowMs = ms(before, nowNs());
        });
    if (!app.startLesson())
        fail(QStringLiteral("the lesson did not start on the pipe source"));
    QObject::disconnect(showPanel);
    if (!runUntil([&] { return app.state->audio()->phase() == AudioTestPhase::running; }, 20000))
        fail(QStringLiteral("the lesson's audio did not start"));
    QQuickWindow *panel = nullptr;
    if (!runUntil([&] { return (panel = captionPanel()) != nullptr; }, 10000) ||
        !QTest::qWaitForWindowExposed(panel))
        fail(QStringLiteral("the floating panel was not shown"));

    // The lesson's earlier captions, as the peer would have sent them, a few at a time: a
    // connection whose session lets 16 caption events wait unread ends at its next reply.
    const int preloaded = minutes * 60 / secondsPerCaption;
    QElapsedTimer preloading;
    preloading.start();
    constexpr int batch = 4;
    for (int first = 0; first < preloaded; first += batch) {
        const int end = std::min(preloaded, first + batch);
        for (int i = first; i < end; ++i)
            peer.send(
                reply({Tok(preloadedSentence(i)), Tok(preloadedTranslation(i)).translated()}));
        if (!runUntil([&] { return app.session().visibleSegments().size() == qsizetype(end); },
                      60000))
            fail(QStringLiteral("%1 of %2 pre-loaded captions were shown (the peer read %3 "
                                "frames; the lesson is %4)")
                     .arg(app.session().visibleSegments().size())
                     .arg(end)
                     .arg(peer.frames())
                     .arg(lessonState(app.session())));
    }
    const double preloadSeconds = double(preloading.elapsed()) / 1000;
    // The sound comes only now: taking in a burst of captions keeps the main thread busy for
    // longer than the capture keeps the audio that waits for it, which would end the lesson.
    writer.feed();
    if (!runUntil([&] { return peer.frames() >= 50; }, 20000))
        fail(QStringLiteral("the lesson's audio did not reach the peer (the lesson is %1)")
                 .arg(lessonState(app.session())));

    SoundServerProbe probe(clicks);
    if (!probe.start())
        fail(QStringLiteral("the probe could not record the pipe source"));

    frames.watch(window, 0);
    frames.watch(panel, 1);

    // The clicks run on their own while the replies come one after another, each once the last
    // one shows in both windows, as captions keep coming while the teacher speaks.
    tellProfiler("enable\n");
    writer.click(totalEvents);
    const QString loadDuring = loadAverage();
    for (int n = 0; n < totalEvents; ++n) {
        runFor(int(QRandomGenerator::global()->bounded(40, 120)));
        auto event = std::make_unique<ReplyEvent>();
        event->marker = QStringLiteral("Marker %1:").arg(n + 1, 4, 10, QLatin1Char('0'));
        event->translationMarker = QStringLiteral("标记%1：").arg(n + 1, 4, 10, QLatin1Char('0'));
        current = event.get();
        frames.follow(current);
        const double at = peer.audioMs();
        peer.send(
            reply(
                {Tok(u' ' + event->marker + QStringLiteral(" the wave slows down in the glass."))
                     .at(std::max(0.0, at - 1500), std::max(0.0, at - 100)),
                 Tok(event->translationMarker + QStringLiteral("波在玻璃中减速。")).translated()}),
            &event->sent);
        if (!runUntil([&] { return frames.shownInBoth(*current); }, captionTimeoutMs))
            fail(QStringLiteral("the caption \"%1\" never appeared with its translation (reading "
                                "list %2, panel %3; the lesson is %4)")
                     .arg(event->marker)
                     .arg(shownText(event->swapped[0]), shownText(event->swapped[1]),
                          lessonState(app.session())));
        frames.follow(nullptr);
        current = nullptr;
        replies.push_back(std::move(event));
    }
    const bool allFound = runUntil(
        [&] {
            const std::vector<qint64> written = clicks.times(ClickTimes::written);
            const std::size_t found = clicks.count(ClickTimes::atPeer);
            if (found < written.size() && nowNs() - written[found] > clickTimeoutNs)
                return true;
            return written.size() == std::size_t(totalEvents) && found == written.size();
        },
        120000);
    tellProfiler("disable\n");
    const QString loadAfter = loadAverage();
    if (const QString path = qEnvironmentVariable("BENCH_LATENCY_EVENTS"); !path.isEmpty())
        writeEvents(path, minutes, clicks, replies);
    const std::vector<qint64> written = clicks.times(ClickTimes::written);
    const std::vector<qint64> atPeer = clicks.times(ClickTimes::atPeer);
    if (!allFound || atPeer.size() != written.size() || written.size() != std::size_t(totalEvents))
        fail(QStringLiteral("the peer did not find click %1 of %2 (the pipe took %3, %4 writes "
                            "failed; the lesson is %5)")
                 .arg(atPeer.size() + 1)
                 .arg(totalEvents)
                 .arg(written.size())
                 .arg(writer.failedWrites())
                 .arg(lessonState(app.session())));
    const std::vector<qint64> delivered = clicks.times(ClickTimes::delivered);

    // The lesson ends. The service's final reply confirms every caption of the lesson at once,
    // two events each; what their number costs is the time from that reply to the lesson's
    // record saved, which ends the lesson.
    const qsizetype pairs = preloaded + totalEvents;
    qint64 recordSaved = 0;
    const QMetaObject::Connection saving =
        QObject::connect(app.state->session(), &SessionCoordinator::completedRecordIDChanged, [&] {
            if (app.session().completedRecordID() && !recordSaved)
                recordSaved = nowNs();
        });
    const qint64 endPressed = nowNs();
    if (!app.session().end())
        fail(QStringLiteral("the lesson could not be ended (it is %1)")
                 .arg(lessonState(app.session())));
    const bool ended = runUntil(
        [&] {
            return app.session().phase() == SessionPhase::ended ||
                   app.session().phase() == SessionPhase::saveFailed;
        },
        120000);
    QObject::disconnect(saving);
    if (!ended || !recordSaved || !peer.finalReplySent() || app.session().completionNotice())
        fail(QStringLiteral("the lesson did not end in order (it is %1, completion notice %2)")
                 .arg(lessonState(app.session()),
                      app.session().completionNotice()
                          ? QString::fromLatin1(storedName(*app.session().completionNotice()))
                          : QStringLiteral("none")));
    std::optional<LessonRecord> record;
    const JobHandle<void> read = spawn(mainExecutor(), [&]() -> Task<void> {
        Task<std::optional<LessonRecord>> reading =
            app.state->recordStore()->record(*app.session().completedRecordID());
        record = co_await std::move(reading);
    });
    if (!runUntil([&] { return read.isFinished(); }, 60000) || !record ||
        record->status != LessonRecordStatus::completed || record->segments.size() != pairs)
        fail(QStringLiteral("the lesson's record was not saved completed with its %1 captions")
                 .arg(pairs));

    Shares sound(3);
    std::vector<double> handOver;
    for (int n = warmUpEvents; n < totalEvents; ++n) {
        const auto i = std::size_t(n);
        sound.add(clickMoments(clicks, i));
        if (i < delivered.size())
            handOver.push_back(ms(written[i], delivered[i]));
    }
    Shares pixels[2] = {Shares(4), Shares(4)};
    for (int n = warmUpEvents; n < totalEvents; ++n) {
        for (int w = 0; w < 2; ++w)
            pixels[w].add(replyMoments(*replies[std::size_t(n)], w));
    }

    QString out;
    out += QStringLiteral("Lesson with %1 minutes of captions pre-loaded (%2 captions, taken in in "
                          "%3 s); renderer %4; load average %5 before, %6 while measuring, %7 "
                          "after\n")
               .arg(minutes)
               .arg(preloaded)
               .arg(preloadSeconds, 0, 'f', 1)
               .arg(window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                        ? QStringLiteral("software")
                        : QStringLiteral("OpenGL"))
               .arg(loadBefore, loadDuring, loadAfter);
    out += QStringLiteral("The floating panel's first showing held the main thread for %1 ms\n")
               .arg(panelShowMs, 0, 'f', 0);
    out += QStringLiteral("Sound to socket, %1 clicks (after %2 to warm up):\n")
               .arg(sound.totals().size())
               .arg(warmUpEvents);
    out += line("click written to frame at the peer", sound.totals());
    out += line("  the frame's audio still to come", sound.share(0));
    out += line("  frame's end written to frame at peer", sound.share(1));
    out += sound.check();
    out += line("beside it: sound server's hand-over", handOver);
    out += QStringLiteral("Reply to pixels, %1 replies (after %2 to warm up):\n")
               .arg(pixels[0].totals().size())
               .arg(warmUpEvents);
    out += line("reply sent to reading list frame", pixels[0].totals());
    out += line("  reply sent to the session's captions", pixels[0].share(0));
    out += line("  session to reading list scene", pixels[0].share(1));
    out += line("  reading list scene to swapped frame", pixels[0].share(2));
    out += pixels[0].check();
    out += line("reply sent to floating panel frame", pixels[1].totals());
    out += line("  reply sent to the session's captions", pixels[1].share(0));
    out += line("  session to panel scene", pixels[1].share(1));
    out += line("  panel scene to swapped frame", pixels[1].share(2));
    out += pixels[1].check();
    out += QStringLiteral("End of the lesson, %1 captions: its final reply, %2 events at once, to "
                          "the record saved %3 ms (End to the final reply %4 ms)\n")
               .arg(pairs)
               .arg(2 * pairs)
               .arg(ms(peer.finalReplySent(), recordSaved), 0, 'f', 1)
               .arg(ms(endPressed, peer.finalReplySent()), 0, 'f', 1);
    std::fputs(qPrintable(out), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--lesson") == 0) {
        PlatformChoice::apply();
        int lessonArgc = 1;
        QApplication application(lessonArgc, argv);
        RendererChoice::apply();
        const int status = measure(QByteArray(argv[2]).toInt());
        // The application has gone: no thread of its own may still run while the process exits.
        if (const int running = SerialExecutor::alive(); running != 0) {
            std::fprintf(stderr, "bench_latency: %d threads of the application still run\n",
                         running);
            return 1;
        }
        return status;
    }
    QCoreApplication application(argc, argv);
    std::vector<int> lessons;
    for (int i = 1; i < argc; ++i)
        lessons.push_back(std::max(0, QByteArray(argv[i]).toInt()));
    if (lessons.empty())
        lessons.assign(std::begin(defaultLessons), std::end(defaultLessons));
    std::printf("bench_latency: %d events on each side per lesson; audio frames of 20 ms\n",
                measuredEvents);
    std::fflush(stdout);
    for (int minutes : lessons) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--lesson"), QString::number(minutes)});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0)
            return 1;
    }
    return 0;
}
