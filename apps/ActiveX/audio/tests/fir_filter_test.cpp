#include "apps/ActiveX/audio/fir_filter.h"

#include "apps/ActiveX/audio/tests/tone_fit.h"

#include "apps/ActiveX/audio/tests/debug_log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::unique_ptr<FirFilter> setUp(int mode)
{
    auto filter = filterOpen();
    EXPECT_NE(filter, nullptr);
    EXPECT_TRUE(filterSetup(*filter, mode));
    return filter;
}

std::vector<int16_t> run(FirFilter& filter, const std::vector<int16_t>& in)
{
    std::vector<int16_t> out(FirFilter::outputCount(filter.mode(), in.size()));
    EXPECT_EQ(filter.process(in, out), out.size());
    return out;
}

TEST(FirFilterTest, SetUpComputesTheModesKernelAndReportsIt)
{
    struct KernelCase {
        int mode;
        int centre;
    };
    for (const KernelCase c : {KernelCase{0, 2048}, KernelCase{1, 4096}, KernelCase{2, 682},
                               KernelCase{3, 682}, KernelCase{4, 682}, KernelCase{5, 682}}) {
        SCOPED_TRACE(c.mode);
        auto filter = filterOpen();
        ASSERT_NE(filter, nullptr);
        DebugLogCapture debugLog;
        ASSERT_TRUE(filterSetup(*filter, c.mode));
        const std::string printed = debugLog.take();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 402);
        EXPECT_NE(printed.find("Filter tapes 400 samples 960\n"), std::string::npos);
        EXPECT_NE(printed.find("filterSetup: Filter Coeff [199] = " + std::to_string(c.centre) + "\n"),
                  std::string::npos);
        EXPECT_EQ(filter->coefficient(199), c.centre);
        EXPECT_EQ(filter->coefficient(399), 0);
        for (int n = 1; n <= 199; ++n)
            ASSERT_EQ(filter->coefficient(199 - n), filter->coefficient(199 + n)) << n;
    }
}

TEST(FirFilterTest, GivesTheModesNumberOfOutputsIgnoringAnIncompleteLastGroup)
{
    struct CountCase {
        int mode;
        size_t in;
        size_t out;
    };
    for (const CountCase c : {CountCase{0, 7, 3}, CountCase{1, 5, 10}, CountCase{2, 17, 2},
                              CountCase{3, 5, 30}, CountCase{4, 9, 9}, CountCase{5, 9, 9}}) {
        SCOPED_TRACE(c.mode);
        auto filter = setUp(c.mode);
        EXPECT_EQ(run(*filter, std::vector<int16_t>(c.in, 100)).size(), c.out);
        std::vector<int16_t> tooSmall(c.out - 1);
        EXPECT_EQ(filter->process(std::vector<int16_t>(c.in, 100), tooSmall), 0u);
    }
    auto notSetUp = filterOpen();
    std::vector<int16_t> out(8);
    EXPECT_EQ(notSetUp->process(std::vector<int16_t>(8, 1), out), 0u);
}

TEST(FirFilterTest, SaturatesAtFullScale)
{
    auto filter = setUp(4);
    const std::vector<int16_t> out = run(*filter, std::vector<int16_t>(800, 32767));
    EXPECT_EQ(out.back(), 32767);
    auto negative = setUp(4);
    EXPECT_EQ(run(*negative, std::vector<int16_t>(800, -32768)).back(), -32767);
}

TEST(FirFilterTest, ALongBlockFiltersAsItsHalvesInTurn)
{
    for (int mode = 0; mode < FirFilter::kModes; ++mode) {
        SCOPED_TRACE(mode);
        const size_t group = mode == 2 ? 6 : 2;
        const size_t length = 4096 / (2 * group) * (2 * group);
        std::vector<int16_t> in(length);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<int16_t>(9000 * std::sin(0.05 * static_cast<double>(i)) + 300.0 * (i % 7));
        auto whole = setUp(mode);
        auto halves = setUp(mode);
        const std::vector<int16_t> first(in.begin(), in.begin() + static_cast<long>(length / 2));
        const std::vector<int16_t> second(in.begin() + static_cast<long>(length / 2), in.end());
        std::vector<int16_t> inTurn = run(*halves, first);
        const std::vector<int16_t> rest = run(*halves, second);
        inTurn.insert(inTurn.end(), rest.begin(), rest.end());
        EXPECT_EQ(run(*whole, in), inTurn);
    }
}

// Each routine's rate change and phase order show in what a tone becomes: a clean tone of the
// expected gain at the new rate, with the band above the kernel's cut-off removed.
TEST(FirFilterTest, PassesAToneAndRemovesWhatLiesAboveTheCutOff)
{
    struct ToneCase {
        int mode;
        int inRate;
        int outRate;
        double frequency;
        double gain;
    };
    const ToneCase cases[] = {
        {0, 16000, 8000, 1000, 2.0},  {0, 16000, 8000, 6500, 0.0},  {1, 8000, 16000, 1000, 2.0},
        {2, 48000, 8000, 1000, 2.0},  {2, 48000, 8000, 7000, 0.0},  {3, 8000, 48000, 1000, 1.0 / 3},
        {4, 48000, 48000, 1000, 2.0}, {4, 48000, 48000, 9000, 0.0}, {5, 48000, 48000, 1000, 2.0},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.frequency));
        std::vector<int16_t> in(static_cast<size_t>(c.inRate / 2));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<int16_t>(std::lround(
                4000 * std::sin(2 * std::numbers::pi * c.frequency * static_cast<double>(i) / c.inRate)));
        auto filter = setUp(c.mode);
        const std::vector<int16_t> out = run(*filter, in);
        // Past the filter's start-up, a quarter second.
        const std::vector<int16_t> settled(out.begin() + static_cast<long>(out.size() / 2), out.end());
        const ToneFit fit = fitTone(settled, c.outRate, c.frequency);
        EXPECT_NEAR(fit.amplitude, 4000 * c.gain, 4000 * 0.02);
        if (c.gain > 0) {
            EXPECT_LT(fit.residualRms, 0.01 * fit.amplitude) << "not a clean tone";
        }
    }
}

} // namespace
