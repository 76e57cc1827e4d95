// The device classes join the engine's class table and its registration.
#include "sonorith/ClassTable.h"
#include "sonorith/devices/DevicesRegistration.h"

SONORITH_CLASS_LIST(Devices, sonorith::DevicesClasses);
SONORITH_REGISTRY_HOOK(Devices, sonorith::RegisterDevicesLists, sonorith::UnregisterDevicesLists);
