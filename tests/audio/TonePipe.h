#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvex::test {

constexpr double toneAmplitude = 0.25;

// Feeds the test server's pipe source with a 440 Hz tone at the pace of real time, a little
// ahead, while it is pumped; time in which it was not pumped is skipped rather than caught up in a
// burst that would overload the capture. The server reads the pipe only while the source is
// recorded, so what an earlier test fed it ahead may still wait there: that is emptied first.
class TonePipe
{
public:
    TonePipe()
    {
        const QByteArray path = qgetenv("TARVEX_TEST_PULSE_PIPE");
        if (path.isEmpty())
            return;
        if (const int stale = ::open(path.constData(), O_RDONLY | O_NONBLOCK); stale >= 0) {
            char bytes[4096];
            while (::read(stale, bytes, sizeof bytes) > 0) { }
            ::close(stale);
        }
        m_fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
    }
    ~TonePipe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TonePipe(const TonePipe &) = delete;
    TonePipe &operator=(const TonePipe &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    void pump()
    {
        if (!m_clock.isValid())
            m_clock.start();
        const qint64 now = m_clock.elapsed() * 16;
        m_written = std::max(m_written, now - 40 * 16);
        const qint64 due = now + 60 * 16;
        QByteArray bytes;
        for (; m_written < due; ++m_written) {
            const double value =
                toneAmplitude * std::sin(2 * std::numbers::pi * 440 * double(m_written) / 16000);
            char sample[2];
            qToLittleEndian(qint16(std::lround(value * 32767)), sample);
            bytes.append(sample, 2);
        }
        if (!bytes.isEmpty() && ::write(m_fd, bytes.constData(), size_t(bytes.size())) < 0)
            m_written -= bytes.size() / 2;
    }

private:
    int m_fd = -1;
    qint64 m_written = 0;
    QElapsedTimer m_clock;
};

} // namespace tarvex::test
