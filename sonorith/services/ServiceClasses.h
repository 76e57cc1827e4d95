// The start-up service classes of the engine: the engine session, the image table and
// the help viewer. They have no registry lists of their own.
#pragma once

#include <string>
#include <vector>

#include "common/engine/ProductKey.h"
#include "platform/com/Factory.h"
#include "sonorith/Export.h"

namespace sonorith {
const std::vector<ComClassInfo>& ServicesClasses();
// RegisterStaticClass for each (programs and tests that link the engine).
SONORITH_TEST_API void RegisterServicesStaticClasses();

// What IAudioEngine::Initialize set up, for the engine's own code.
struct EngineSession {
    bool initialized = false;
    std::int32_t mode = 0;
    std::string appName;
    std::string productKey = kProductKey;
    std::string temporaryFolder;  // with a trailing "/", or "" when none was usable
};
EngineSession CurrentEngineSession();

// The image table behind IImageRegistry: the BMP bytes of an image, or false.
bool FindRegisteredImage(std::int32_t id, std::int32_t* flags, std::vector<std::uint8_t>* bmp);
}  // namespace sonorith
