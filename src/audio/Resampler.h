#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tarvex {

// Converts mono float samples at one input rate to 16000 Hz. A resampler keeps its own history
// between calls; how many samples a call puts out may differ from the exact ratio.
class Resampler
{
public:
    virtual ~Resampler() = default;

    // Takes all of `input` and returns at most `capacity` output samples; output beyond that waits
    // inside the resampler for a later call. Throws std::runtime_error when resampling fails.
    virtual std::vector<float> process(std::span<const float> input, std::size_t capacity) = 0;

    // The input has ended: returns at most `capacity` of the samples still inside (a filter's
    // latency holds back the last few milliseconds). Nothing goes in afterwards. Throws
    // std::runtime_error when resampling fails.
    virtual std::vector<float> flush(std::size_t capacity) = 0;
};

// Makes a resampler from `inputRate` Hz to 16000 Hz; throws std::runtime_error when it cannot.
using ResamplerFactory = std::function<std::unique_ptr<Resampler>(double inputRate)>;

} // namespace tarvex
