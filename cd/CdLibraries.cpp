// libsndfile, opened at the first burn that reads a prepared track (LazyLibrary.h): the
// editor's start does not map and relocate it, nor the codec libraries it brings. A
// function of it called anywhere in this folder needs its line here.
#include <sndfile.h>

#include "platform/win/LazyLibrary.h"

#define CD_SF_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libsndfile.so.1", ret, name, params, args, __VA_ARGS__)
CD_SF_FUNCTION(SNDFILE*, sf_open, (const char* path, int mode, SF_INFO* info), (path, mode, info), nullptr)
CD_SF_FUNCTION(int, sf_close, (SNDFILE* file), (file), SF_ERR_UNRECOGNISED_FORMAT)
CD_SF_FUNCTION(const char*, sf_strerror, (SNDFILE* file), (file), "libsndfile cannot be loaded")
CD_SF_FUNCTION(sf_count_t, sf_readf_short, (SNDFILE* file, short* out, sf_count_t frames), (file, out, frames), 0)
