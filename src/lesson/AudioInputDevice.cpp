#include "lesson/AudioInputDevice.h"

namespace tarvex {

size_t qHash(const AudioInputDevice &device, size_t seed)
{
    return qHashMulti(seed, device.uid, device.name);
}

} // namespace tarvex
