#include "audio/SoxrResampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>

namespace tarvex {

SoxrResampler::SoxrResampler(double inputRate)
{
    if (!(std::isfinite(inputRate) && inputRate > 0))
        throw std::runtime_error("resampler: invalid input rate");
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // The phase response is part of the recipe, not a flag: as a flag, 0x30 asks for the
    // variable-rate engine in double precision, which keeps a linear phase and costs about ten
    // times as much CPU.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(inputRate, 16000.0, 1, &error, &io, &quality, nullptr);
    if (error != nullptr || m_soxr == nullptr)
        throw std::runtime_error("resampler: cannot be made");
}

SoxrResampler::~SoxrResampler()
{
    soxr_delete(m_soxr);
}

std::vector<float> SoxrResampler::process(std::span<const float> input, std::size_t capacity)
{
    m_unread.insert(m_unread.end(), input.begin(), input.end());
    std::vector<float> output(capacity);
    std::size_t used = 0;
    std::size_t produced = 0;
    while (produced < capacity) {
        std::size_t inputDone = 0;
        std::size_t outputDone = 0;
        // A null input would tell soxr that the input has ended and make it flush.
        static const float none = 0;
        const float *in = used < m_unread.size() ? m_unread.data() + used : &none;
        const soxr_error_t error =
            soxr_process(m_soxr, in, m_unread.size() - used, &inputDone, output.data() + produced,
                         capacity - produced, &outputDone);
        if (error != nullptr)
            throw std::runtime_error("resampler: processing failed");
        used += inputDone;
        produced += outputDone;
        if (inputDone == 0 && outputDone == 0)
            break;
    }
    m_unread.erase(m_unread.begin(), m_unread.begin() + std::ptrdiff_t(used));
    output.resize(produced);
    return output;
}

std::vector<float> SoxrResampler::flush(std::size_t capacity)
{
    // What soxr did not take in yet goes first; then a null input tells it that nothing more
    // comes, and it gives up what its filter holds.
    std::vector<float> output = process({}, capacity);
    std::size_t produced = output.size();
    output.resize(capacity);
    while (produced < capacity) {
        std::size_t inputDone = 0;
        std::size_t outputDone = 0;
        const soxr_error_t error =
            soxr_process(m_soxr, nullptr, 0, &inputDone, output.data() + produced,
                         capacity - produced, &outputDone);
        if (error != nullptr)
            throw std::runtime_error("resampler: flushing failed");
        produced += outputDone;
        if (outputDone == 0)
            break;
    }
    m_unread.clear();
    output.resize(produced);
    return output;
}

ResamplerFactory SoxrResampler::factory()
{
    return [](double inputRate) -> std::unique_ptr<Resampler> {
        return std::make_unique<SoxrResampler>(inputRate);
    };
}

} // namespace tarvex
