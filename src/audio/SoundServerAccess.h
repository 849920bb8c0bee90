#pragma once

namespace tarvex {

// What the audio permissions ask of the sound server. Linux desktops have no per-application
// microphone or screen-audio permission: the sound server accepting us is the microphone access,
// and an output with a monitor we can open is the system-audio access.
class SoundServerAccess
{
public:
    virtual ~SoundServerAccess() = default;

    virtual bool acceptsClient() = 0;
    virtual bool canRecordDefaultOutput() = 0;
};

} // namespace tarvex
