# Libraries of the playback and recording devices (included by sonorith/CMakeLists.txt).
pkg_check_modules(SONORITH_PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(SONORITH_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(SONORITH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(sonorith PRIVATE PkgConfig::SONORITH_PORTAUDIO PkgConfig::SONORITH_ALSA
                      PkgConfig::SONORITH_SNDFILE ${CMAKE_DL_LIBS})
