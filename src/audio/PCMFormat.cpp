/*
 * Maps each sample type to its width in bytes; 0 makes PCMBuffer::copy() refuse the buffer.
 */
#include "audio/PCMFormat.h"

namespace tarvex {

int PCMFormat::bytesPerSample() const
{
    switch (sampleFormat) {
    case SampleFormat::float32:
        return 4;
    case SampleFormat::float64:
        return 8;
    case SampleFormat::int16:
        return 2;
    case SampleFormat::int32:
        return 4;
    case SampleFormat::other:
        return 0;
    }
    return 0;
}

} // namespace tarvex
