#pragma once

#include "audio/Resampler.h"

#include <QtGlobal>

#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvex::test {

struct ExactResamplerOptions
{
    int extraPerCall = 0;
    int delay = 0;
    bool failProcessing = false;
};

// A resampler whose output count is exact: an integer phase accumulator emits floor(n × 16000 /
// rate) samples over n inputs, each the input sample it falls on. `extraPerCall` makes it put out
// more than the ratio calls for, `delay` holds back that many samples for good (like a filter's
// latency), so that the converter's own counting is what keeps the released total exact.
class ExactResampler final : public Resampler
{
public:
    using Options = ExactResamplerOptions;

    ExactResampler(double inputRate, Options options)
        : m_rate(qint64(inputRate)), m_options(options)
    {
        if (double(m_rate) != inputRate)
            throw std::runtime_error("exact resampler needs a whole rate");
    }

    std::vector<float> process(std::span<const float> input, std::size_t capacity) override
    {
        if (m_options.failProcessing)
            throw std::runtime_error("resampler failure");
        for (float sample : input) {
            m_phase += 16000;
            while (m_phase >= m_rate) {
                m_phase -= m_rate;
                m_queue.push_back(sample);
            }
        }
        for (int i = 0; i < m_options.extraPerCall; ++i)
            m_queue.push_back(m_queue.empty() ? 0.0f : m_queue.back());
        std::vector<float> output;
        while (output.size() < capacity && m_queue.size() > std::size_t(m_options.delay)) {
            output.push_back(m_queue.front());
            m_queue.pop_front();
        }
        return output;
    }

    // The held-back samples come out at the end, as a filter's tail does.
    std::vector<float> flush(std::size_t capacity) override
    {
        if (m_options.failProcessing)
            throw std::runtime_error("resampler failure");
        std::vector<float> output;
        while (output.size() < capacity && !m_queue.empty()) {
            output.push_back(m_queue.front());
            m_queue.pop_front();
        }
        return output;
    }

    // A factory that records every input rate a resampler was made for.
    static ResamplerFactory factory(std::shared_ptr<std::vector<double>> madeFor = nullptr,
                                    Options options = {})
    {
        return [madeFor, options](double rate) -> std::unique_ptr<Resampler> {
            if (madeFor)
                madeFor->push_back(rate);
            return std::make_unique<ExactResampler>(rate, options);
        };
    }

private:
    qint64 m_rate;
    Options m_options;
    qint64 m_phase = 0;
    std::deque<float> m_queue;
};

} // namespace tarvex::test
