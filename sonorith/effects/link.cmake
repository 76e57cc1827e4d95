# Libraries of the built-in effects (included by sonorith/CMakeLists.txt). Rubber Band is
# opened with the first stretcher (effects/Stretcher.cpp): only its headers are used here.
pkg_check_modules(SONORITH_EFFECTS_RUBBERBAND REQUIRED rubberband)
target_include_directories(sonorith SYSTEM PRIVATE ${SONORITH_EFFECTS_RUBBERBAND_INCLUDE_DIRS})
