#pragma once

#include <atomic>
#include <memory>

#include "apps/station/core/app/command_engine.h"

// Pushes a command that only raises a flag, behind every command pushed before it at priority 2:
// once the flag is up the engine has run them all. Null when the engine refused the command.
// Tests wait for it instead of looking at the database file while the engine writes (a look
// meanwhile can make the engine's writes busy).
inline std::shared_ptr<const std::atomic<bool>> pushEngineMarker(CActiveObjectEngine& engine)
{
    class Marker : public CBaseAOECommand {
    public:
        explicit Marker(std::shared_ptr<std::atomic<bool>> ran) : CBaseAOECommand(0), ran_(std::move(ran)) {}
        int32_t execute() override
        {
            *ran_ = true;
            return 0;
        }

    private:
        std::shared_ptr<std::atomic<bool>> ran_;
    };
    auto ran = std::make_shared<std::atomic<bool>>(false);
    if (!engine.push(new Marker(ran), 2))
        return nullptr;
    return ran;
}
