#include "apps/ActiveX/audio/echo_canceller.h"

#include "platform/base/debug_log.h"

#include <algorithm>
#include <new>

std::unique_ptr<EchoCanceller> EchoCanceller::create()
{
    return std::unique_ptr<EchoCanceller>(new (std::nothrow) EchoCanceller());
}

EchoCanceller::~EchoCanceller()
{
    if (config_.echoCancellerOn || echo_)
        platform::debugLog("Axc close\n");
    if (config_.noiseSuppressionOn || config_.levelControlOn || gate_)
        platform::debugLog("Ngc close\n");
}

int EchoCanceller::init(const AecConfig& config)
{
    config_ = config;
    if (config.frameSize != kFrame) {
        platform::debugLog("FrameSize error !!\n");
        return 1;
    }
    if (config.echoCancellerOn) {
        if (config.tailLength <= 0 || config.tailLength > 300) {
            platform::debugLog("AEC_TailLength Error!!\n");
            return 1;
        }
        if (config.samplingRateKhz != 8 && config.samplingRateKhz != 16 && config.samplingRateKhz != 32) {
            platform::debugLog("Sampling rate error !!\n");
            return 1;
        }
        if (echo_) {
            echo_.reset();
            platform::debugLog("AEC Free!!\n");
        }
        echo_ = SubbandEchoCanceller::create();
        if (!echo_) {
            platform::debugLog("AEC Inite Error!!\n");
            return 1;
        }
        platform::debugLog("AEC Inite!!\n");
    }
    if (config.noiseSuppressionOn || config.levelControlOn) {
        if (config.levelIndex < 0 || config.levelIndex > 3 || config.stepIndex < 0 || config.stepIndex > 3) {
            platform::debugLog("NGC_Inite! Error\n");
            return 1;
        }
        gate_.reset(new (std::nothrow) NoiseGate(config.noiseSuppressionOn != 0, config.levelControlOn != 0,
                                                 config.levelIndex, config.stepIndex));
        if (!gate_)
            return 1;
        platform::debugLog("NGC_Inite!\n");
    }
    return 0;
}

void EchoCanceller::process(std::span<const int16_t> far, std::span<const int16_t, kFrame> near,
                            std::span<int16_t, kFrame> out)
{
    if (config_.echoCancellerOn && echo_)
        echo_->process(far, near, out);
    else
        std::copy(near.begin(), near.end(), out.begin());
    if ((config_.noiseSuppressionOn || config_.levelControlOn) && gate_)
        gate_->process(out);
}
