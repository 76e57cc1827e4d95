// The product's settings key, the same below the user and the machine hive.
#pragma once

inline constexpr const char* kProductKey = "Software\\Brimwick\\Sonavelle Ferrow Edition 6";
