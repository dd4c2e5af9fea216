/*
 * Queues level-tagged messages. post drops debug messages while debug is off, cuts long text and
 * appends under the mutex. pop hands back the oldest message under the same mutex, or nothing when
 * the queue is empty.
 */
#include "apps/ActiveX/control/streaming/client_messages.h"

#include <utility>

bool ClientMessages::post(int32_t level, std::wstring text)
{
    if (level == kMessageDebug && !debug_)
        return false;
    if (text.size() > kMaxTextLength)
        text.resize(kMaxTextLength);
    std::lock_guard lock(mutex_);
    messages_.push_back({level, std::move(text)});
    return true;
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
