# Libraries of the playback and recording devices (included by sonorith/CMakeLists.txt).
# PortAudio and ALSA are opened at the first device call (DeviceLibraries.cpp): only
# their headers are used at build time.
pkg_check_modules(SONORITH_PORTAUDIO REQUIRED portaudio-2.0)
pkg_check_modules(SONORITH_ALSA REQUIRED alsa)
pkg_check_modules(SONORITH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_include_directories(sonorith SYSTEM PRIVATE ${SONORITH_PORTAUDIO_INCLUDE_DIRS} ${SONORITH_ALSA_INCLUDE_DIRS})
target_link_libraries(sonorith PRIVATE PkgConfig::SONORITH_SNDFILE ${CMAKE_DL_LIBS})
