#pragma once

#include "base/engine_settings.h"
#include "base/rate_limiter.h"
#include "base/speed_meter.h"

#include <atomic>

// Where engine messages go: level 0 information, 1 error; the text is UTF-8.
using EngineLogHook = void (*)(int level, const char* text);

// What every layer of the engine reads, from the network and the stores up: the settings, where
// messages go, the speed meter and the download limiter. The running engine's objects are in the
// runtime's own context.
struct EngineContext {
    SpeedMeter speedMeter;
    CEngineSettings settings;
    // Shared by every part download: the bytes they read from the network, together, stay
    // within settings.DownloadLimit(), which the facade's SetOption hands it.
    CRateLimiter downloadLimiter;
    std::atomic<EngineLogHook> logHook{nullptr};
};

EngineContext& GetEngineContext();
