// FFTW and libsoxr, opened at the first transform or rate conversion (LazyLibrary.h): a
// process that does neither (an import, an export) does not load them, nor the OpenMP
// runtime below libsoxr. A function of theirs called anywhere in this library needs its
// line here.
#include <fftw3.h>
#include <soxr.h>

#include "platform/win/LazyLibrary.h"

#define FFTW_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libfftw3f.so.3", ret, name, params, args, __VA_ARGS__)
FFTW_FUNCTION(float*, fftwf_alloc_real, (size_t n), (n), nullptr)
FFTW_FUNCTION(void, fftwf_free, (void* p), (p))
FFTW_FUNCTION(int, fftwf_alignment_of, (float* p), (p), -1)
FFTW_FUNCTION(void, fftwf_set_timelimit, (double seconds), (seconds))
FFTW_FUNCTION(fftwf_plan, fftwf_plan_dft_r2c_1d, (int n, float* in, fftwf_complex* out, unsigned flags),
              (n, in, out, flags), nullptr)
FFTW_FUNCTION(fftwf_plan, fftwf_plan_dft_c2r_1d, (int n, fftwf_complex* in, float* out, unsigned flags),
              (n, in, out, flags), nullptr)
FFTW_FUNCTION(void, fftwf_execute_dft_r2c, (const fftwf_plan plan, float* in, fftwf_complex* out), (plan, in, out))
FFTW_FUNCTION(void, fftwf_execute_dft_c2r, (const fftwf_plan plan, fftwf_complex* in, float* out), (plan, in, out))

#define SOXR_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libsoxr.so.0", ret, name, params, args, __VA_ARGS__)
SOXR_FUNCTION(soxr_t, soxr_create,
              (double in, double out, unsigned channels, soxr_error_t* error, const soxr_io_spec_t* io,
               const soxr_quality_spec_t* quality, const soxr_runtime_spec_t* runtime),
              (in, out, channels, error, io, quality, runtime), nullptr)
SOXR_FUNCTION(void, soxr_delete, (soxr_t s), (s))
SOXR_FUNCTION(soxr_error_t, soxr_process,
              (soxr_t s, soxr_in_t in, size_t ilen, size_t* idone, soxr_out_t out, size_t olen, size_t* odone),
              (s, in, ilen, idone, out, olen, odone), "libsoxr cannot be loaded")
SOXR_FUNCTION(soxr_io_spec_t, soxr_io_spec, (soxr_datatype_t in, soxr_datatype_t out), (in, out), soxr_io_spec_t{})
SOXR_FUNCTION(soxr_quality_spec_t, soxr_quality_spec, (unsigned long recipe, unsigned long flags), (recipe, flags),
              soxr_quality_spec_t{})
SOXR_FUNCTION(soxr_runtime_spec_t, soxr_runtime_spec, (unsigned threads), (threads), soxr_runtime_spec_t{})
