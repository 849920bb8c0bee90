#pragma once

#include "audio/Resampler.h"

#include <vector>

struct soxr;

namespace tarvex {

// The product's resampler: libsoxr at high quality with a minimum-phase filter, which keeps the
// delay it adds to live captions short.
class SoxrResampler final : public Resampler
{
public:
    explicit SoxrResampler(double inputRate);
    ~SoxrResampler() override;
    SoxrResampler(const SoxrResampler &) = delete;
    SoxrResampler &operator=(const SoxrResampler &) = delete;

    std::vector<float> process(std::span<const float> input, std::size_t capacity) override;
    std::vector<float> flush(std::size_t capacity) override;

    static ResamplerFactory factory();

private:
    soxr *m_soxr = nullptr;
    // Input that soxr did not take in yet; it goes in before the next call's input.
    std::vector<float> m_unread;
};

} // namespace tarvex
