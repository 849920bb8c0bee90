#pragma once

#include "support/FakeAudioCapture.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarvex {

// Makes FakeAudioCapture back ends for an AudioInputController and keeps every one it made, in
// order, so that a test can answer, feed or fail the back end the controller is using.
class FakeCaptureFactory
{
public:
    // Runs on every new back end before the controller sees it (hold its permission, fail its
    // start, ...); `index` counts the back ends made so far from 0.
    std::function<void(FakeAudioCapture &capture, int index)> script;

    // The factory to hand to the controller; it refers to this object, which must outlive it.
    std::function<std::shared_ptr<AudioCapturing>()> factory();

    const std::vector<std::shared_ptr<FakeAudioCapture>> &made() const { return m_made; }
    // The latest back end; the test fails with an exception when none was made.
    FakeAudioCapture &last() const;

private:
    std::vector<std::shared_ptr<FakeAudioCapture>> m_made;
};

} // namespace tarvex
