#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What a microphone capture delivered, buffer by buffer, from its capture thread.
class CaptureCollector {
public:
    void add(const uint8_t* data, size_t bytes, size_t bufferBytes, int64_t timeUs)
    {
        std::lock_guard lock(mutex_);
        bytes_.append(reinterpret_cast<const char*>(data), bytes);
        sizes_.push_back(bytes);
        bufferSizes_.push_back(bufferBytes);
        times_.push_back(timeUs);
        changed_.notify_all();
    }
    bool waitForBuffers(size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return sizes_.size() >= count; });
    }
    size_t buffers()
    {
        std::lock_guard lock(mutex_);
        return sizes_.size();
    }
    std::string bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // The bytes each buffer held, and the size of each buffer.
    std::vector<size_t> sizes()
    {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    std::vector<size_t> bufferSizes()
    {
        std::lock_guard lock(mutex_);
        return bufferSizes_;
    }
    std::vector<int64_t> times()
    {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string bytes_;
    std::vector<size_t> sizes_;
    std::vector<size_t> bufferSizes_;
    std::vector<int64_t> times_;
};

// Distinct 16-bit samples (little-endian), so that a lost, repeated or shifted buffer shows.
inline std::string distinctSamples(size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<uint16_t>(i * 7 + 3);
        bytes.push_back(static_cast<char>(sample & 0xFF));
        bytes.push_back(static_cast<char>(sample >> 8));
    }
    return bytes;
}
