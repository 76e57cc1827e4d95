// PortAudio and ALSA's mixer, opened at the first device call (LazyLibrary.h): a
// process that never plays or records, an import or an export, maps neither them nor
// JACK and Berkeley DB below them.
#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <cerrno>

#include "platform/win/LazyLibrary.h"

// Each PortAudio entry point is declared through WIN_LAZY_FUNCTION and bound to libportaudio.so.2,
// with its name, parameter list and forwarded arguments. The trailing argument of each entry is
// one of that function's own failure results: paNotInitialized for calls returning PaError,
// paInvalidDevice or paHostApiNotFound for index lookups, and nullptr for info pointers. As a
// result, an unavailable library shows up in the same form as an ordinary failure of that call.
#define PA_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libportaudio.so.2", ret, name, params, args, __VA_ARGS__)
// Pa_Initialize is given paNotInitialized as its trailing value. Pa_GetErrorText is given a
// readable message, so error text can still be produced for a failure that came from the library
// not being available.
PA_FUNCTION(PaError, Pa_Initialize, (void), (), paNotInitialized)
PA_FUNCTION(PaError, Pa_Terminate, (void), (), paNotInitialized)
PA_FUNCTION(const char*, Pa_GetErrorText, (PaError code), (code), "PortAudio cannot be loaded")
PA_FUNCTION(const PaHostErrorInfo*, Pa_GetLastHostErrorInfo, (void), (), nullptr)
PA_FUNCTION(const PaDeviceInfo*, Pa_GetDeviceInfo, (PaDeviceIndex device), (device), nullptr)
PA_FUNCTION(const PaHostApiInfo*, Pa_GetHostApiInfo, (PaHostApiIndex api), (api), nullptr)
PA_FUNCTION(PaHostApiIndex, Pa_HostApiTypeIdToHostApiIndex, (PaHostApiTypeId type), (type), paHostApiNotFound)
PA_FUNCTION(PaDeviceIndex, Pa_HostApiDeviceIndexToDeviceIndex, (PaHostApiIndex api, int index), (api, index),
            paInvalidDevice)
PA_FUNCTION(PaError, Pa_IsFormatSupported,
            (const PaStreamParameters* in, const PaStreamParameters* out, double rate), (in, out, rate),
            paNotInitialized)
PA_FUNCTION(PaError, Pa_OpenStream,
            (PaStream** stream, const PaStreamParameters* in, const PaStreamParameters* out, double rate,
             unsigned long frames, PaStreamFlags flags, PaStreamCallback* callback, void* data),
            (stream, in, out, rate, frames, flags, callback, data), paNotInitialized)
PA_FUNCTION(PaError, Pa_StartStream, (PaStream* stream), (stream), paNotInitialized)
PA_FUNCTION(PaError, Pa_AbortStream, (PaStream* stream), (stream), paNotInitialized)
PA_FUNCTION(PaError, Pa_CloseStream, (PaStream* stream), (stream), paNotInitialized)
PA_FUNCTION(const PaStreamInfo*, Pa_GetStreamInfo, (PaStream* stream), (stream), nullptr)

#define ALSA_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libasound.so.2", ret, name, params, args, __VA_ARGS__)
ALSA_FUNCTION(int, snd_lib_error_set_handler, (snd_lib_error_handler_t handler), (handler), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_open, (snd_mixer_t** mixer, int mode), (mixer, mode), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_attach, (snd_mixer_t* mixer, const char* name), (mixer, name), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_register,
              (snd_mixer_t* mixer, struct snd_mixer_selem_regopt* options, snd_mixer_class_t** classp),
              (mixer, options, classp), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_load, (snd_mixer_t* mixer), (mixer), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_close, (snd_mixer_t* mixer), (mixer), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_handle_events, (snd_mixer_t* mixer), (mixer), -ENOENT)
ALSA_FUNCTION(snd_mixer_elem_t*, snd_mixer_first_elem, (snd_mixer_t* mixer), (mixer), nullptr)
ALSA_FUNCTION(snd_mixer_elem_t*, snd_mixer_elem_next, (snd_mixer_elem_t* elem), (elem), nullptr)
ALSA_FUNCTION(const char*, snd_mixer_selem_get_name, (snd_mixer_elem_t* elem), (elem), "")
ALSA_FUNCTION(int, snd_mixer_selem_is_active, (snd_mixer_elem_t* elem), (elem), 0)
ALSA_FUNCTION(int, snd_mixer_selem_has_capture_volume, (snd_mixer_elem_t* elem), (elem), 0)
ALSA_FUNCTION(int, snd_mixer_selem_has_capture_switch, (snd_mixer_elem_t* elem), (elem), 0)
ALSA_FUNCTION(int, snd_mixer_selem_has_capture_channel, (snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t c),
              (elem, c), 0)
ALSA_FUNCTION(int, snd_mixer_selem_is_enum_capture, (snd_mixer_elem_t* elem), (elem), 0)
ALSA_FUNCTION(int, snd_mixer_selem_get_capture_volume_range, (snd_mixer_elem_t* elem, long* min, long* max),
              (elem, min, max), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_get_capture_volume,
              (snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t c, long* value), (elem, c, value), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_set_capture_volume_all, (snd_mixer_elem_t* elem, long value), (elem, value),
              -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_get_capture_switch,
              (snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t c, int* value), (elem, c, value), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_set_capture_switch_all, (snd_mixer_elem_t* elem, int value), (elem, value),
              -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_get_enum_items, (snd_mixer_elem_t* elem), (elem), -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_get_enum_item_name,
              (snd_mixer_elem_t* elem, unsigned int index, size_t size, char* name), (elem, index, size, name),
              -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_get_enum_item,
              (snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t c, unsigned int* index), (elem, c, index),
              -ENOENT)
ALSA_FUNCTION(int, snd_mixer_selem_set_enum_item,
              (snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t c, unsigned int index), (elem, c, index),
              -ENOENT)
