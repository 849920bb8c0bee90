/*
 * Matches microphone choices and capture requests against the copied device list by uid, with
 * keeps() building on passes() and both on resolved().
 */
#include "audio/AudioDeviceList.h"

#include <algorithm>

namespace tarvex {

std::optional<AudioInputDevice>
AudioDeviceList::resolved(const MicrophoneSelection &selection) const
{
    const std::optional<QString> wanted =
        selection.isSystemDefault() ? defaultUID : selection.uid();
    if (!wanted)
        return std::nullopt;
    const auto found =
        std::find_if(devices.begin(), devices.end(),
                     [&](const AudioInputDevice &device) { return device.uid == *wanted; });
    // A default uid that is missing from the list gives none, too.
    if (found == devices.end())
        return std::nullopt;
    return *found;
}

bool AudioDeviceList::passes(const AudioCaptureRequest &request) const
{
    if (request.input == LessonInput::systemAudio)
        return true;
    return request.device && resolved(MicrophoneSelection::device(request.device->uid));
}

bool AudioDeviceList::keeps(const AudioCaptureRequest &request,
                            const std::optional<MicrophoneSelection> &followed) const
{
    if (request.input == LessonInput::systemAudio)
        return true;
    if (!passes(request))
        return false;
    // passes() has already ensured that the request has a device. If the followed default moves
    // from A to B, a capture of A is not kept, though A is still listed.
    const std::optional<AudioInputDevice> device = followed ? resolved(*followed) : request.device;
    return device && device->uid == request.device->uid;
}

} // namespace tarvex
