#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tarvex {

// One 20 ms frame of 16 kHz mono audio as signed 16-bit little-endian samples, with its levels.
// Levels are on the scale where 32768 is 1.0; a frame whose rms is not a number equals no frame.
struct AudioPCMFrame
{
    QByteArray bytes;
    int sampleCount = 0;
    quint64 sequence = 0;
    float rms = 0;
    float peak = 0;
    int droppedBuffers = 0;

    friend bool operator==(const AudioPCMFrame &, const AudioPCMFrame &) = default;
};

} // namespace tarvex
