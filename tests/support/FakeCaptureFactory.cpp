/*
 * Makes fake back ends on request and keeps them for the test to reach.
 */
#include "support/FakeCaptureFactory.h"

#include <stdexcept>

namespace tarvex {

std::function<std::shared_ptr<AudioCapturing>()> FakeCaptureFactory::factory()
{
    return [this]() -> std::shared_ptr<AudioCapturing> {
        auto capture = std::make_shared<FakeAudioCapture>();
        // The size is read before the new one is added, so the first index is 0.
        if (script)
            script(*capture, int(m_made.size()));
        m_made.push_back(capture);
        return capture;
    };
}

FakeAudioCapture &FakeCaptureFactory::last() const
{
    if (m_made.empty())
        throw std::logic_error("no capture back end was made");
    return *m_made.back();
}

} // namespace tarvex
