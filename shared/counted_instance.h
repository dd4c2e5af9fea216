#pragma once

#include <cstdint>
#include <mutex>

// The one process-wide object of a class shared by reference count: acquire makes it on first use
// and adds a reference, release drops one and deletes the object with the last. Any thread.
template <class T> class CountedInstance {
public:
    template <class Make> T* acquire(Make make)
    {
        std::lock_guard lock(mutex_);
        if (object_ == nullptr)
            object_ = make();
        if (object_ != nullptr)
            ++references_;
        return object_;
    }

    // object is the instance the caller acquired.
    void release(T* object)
    {
        std::lock_guard lock(mutex_);
        if (object != object_ || --references_ > 0)
            return;
        object_ = nullptr;
        references_ = 0;
        delete object;
    }

private:
    std::mutex mutex_;
    T* object_ = nullptr;
    int32_t references_ = 0;
};
