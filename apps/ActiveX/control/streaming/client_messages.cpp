#include "apps/ActiveX/control/streaming/client_messages.h"

#include <utility>

void ClientMessages::post(int32_t level, std::wstring text)
{
    if (text.size() > kMaxTextLength)
        text.resize(kMaxTextLength);
    std::lock_guard lock(mutex_);
    messages_.push_back({level, std::move(text)});
}

std::optional<ClientMessage> ClientMessages::pop()
{
    std::lock_guard lock(mutex_);
    if (messages_.empty())
        return std::nullopt;
    ClientMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}
