# Libraries of the built-in effects (included by sonorith/CMakeLists.txt).
pkg_check_modules(SONORITH_EFFECTS_RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
target_link_libraries(sonorith PRIVATE PkgConfig::SONORITH_EFFECTS_RUBBERBAND)
