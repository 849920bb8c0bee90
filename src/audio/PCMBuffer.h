#pragma once

#include "audio/PCMBufferView.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace tarvex {

// A deep copy of a captured buffer, laid out for its own format and frame length.
class PCMBuffer
{
public:
    // None when the source cannot be copied: an unreadable format, a data-buffer count that does
    // not match the format, a missing data pointer, or more bytes than the format's frame length
    // can hold.
    static std::optional<PCMBuffer> copy(const PCMBufferView &source);

    PCMBufferView view() const;
    double duration() const { return double(m_frameLength) / m_format.sampleRate; }

private:
    PCMFormat m_format;
    qint64 m_frameLength = 0;
    std::vector<QByteArray> m_buffers;
};

} // namespace tarvex
