# Libraries of the import and export filters (included by sonorith/CMakeLists.txt).
pkg_check_modules(SONORITH_FILTERS_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SONORITH_FILTERS_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(sonorith PRIVATE PkgConfig::SONORITH_FILTERS_SNDFILE PkgConfig::SONORITH_FILTERS_MPG123)
