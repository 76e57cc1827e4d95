# Libraries of the import and export filters (included by sonorith/CMakeLists.txt).
pkg_check_modules(SONORITH_FILTERS_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SONORITH_FILTERS_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# FLAC and Ogg Vorbis are decoded by their own libraries, which read past damaged frames.
pkg_check_modules(SONORITH_FILTERS_FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(SONORITH_FILTERS_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(sonorith PRIVATE PkgConfig::SONORITH_FILTERS_SNDFILE PkgConfig::SONORITH_FILTERS_MPG123
  PkgConfig::SONORITH_FILTERS_FLAC PkgConfig::SONORITH_FILTERS_VORBISFILE)
