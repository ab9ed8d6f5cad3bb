#pragma once

#include "base/engine_settings.h"
#include "base/speed_meter.h"

#include <atomic>

// Where engine messages go: level 0 information, 1 error; the text is UTF-8.
using EngineLogHook = void (*)(int level, const char* text);

// What every layer of the engine reads, from the network and the stores up: the settings, where
// messages go and the speed meter. The running engine's objects are in the runtime's own context.
struct EngineContext {
    SpeedMeter speedMeter;
    CEngineSettings settings;
    std::atomic<EngineLogHook> logHook{nullptr};
};

EngineContext& GetEngineContext();
