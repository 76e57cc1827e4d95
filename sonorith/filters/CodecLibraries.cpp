// libsndfile, libFLAC, libvorbisfile and libmpg123, opened at their first call
// (LazyLibrary.h): a 16-bit WAVE file is read without them (ImportFilter.cpp), so such
// an import does not map and relocate them, nor the Ogg, Vorbis, Opus and LAME
// libraries libsndfile brings. A function of theirs called anywhere in this library
// needs its line here; a missing library is named on standard error and its calls fail.
#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include "platform/win/LazyLibrary.h"

// Binds each function below to libsndfile under the soname given. The value after the argument
// list is what a call returns when the library cannot be loaded, as the message of sf_strerror
// shows. Functions returning void give no such value, which the variadic tail allows.
#define SF_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libsndfile.so.1", ret, name, params, args, __VA_ARGS__)
// Each fallback is the value the real function returns on failure, so callers need no separate
// check for a missing library. A null from sf_open_virtual makes SndfileEncoder::Begin return
// E_INVALIDARG, SF_FALSE from sf_format_check makes CheckEncodable refuse the format, and a
// nonzero sf_close makes Finish return E_FAIL.
SF_FUNCTION(SNDFILE*, sf_open, (const char* path, int mode, SF_INFO* info), (path, mode, info), nullptr)
SF_FUNCTION(SNDFILE*, sf_open_fd, (int fd, int mode, SF_INFO* info, int closeDesc), (fd, mode, info, closeDesc),
            nullptr)
SF_FUNCTION(SNDFILE*, sf_open_virtual, (SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user),
            (io, mode, info, user), nullptr)
SF_FUNCTION(int, sf_close, (SNDFILE* file), (file), SF_ERR_UNRECOGNISED_FORMAT)
SF_FUNCTION(int, sf_error, (SNDFILE* file), (file), SF_ERR_UNRECOGNISED_FORMAT)
SF_FUNCTION(const char*, sf_strerror, (SNDFILE* file), (file), "libsndfile cannot be loaded")
SF_FUNCTION(int, sf_format_check, (const SF_INFO* info), (info), SF_FALSE)
SF_FUNCTION(int, sf_command, (SNDFILE* file, int command, void* data, int size), (file, command, data, size), 0)
SF_FUNCTION(sf_count_t, sf_seek, (SNDFILE* file, sf_count_t frames, int whence), (file, frames, whence), -1)
SF_FUNCTION(const char*, sf_get_string, (SNDFILE* file, int type), (file, type), nullptr)
SF_FUNCTION(int, sf_set_string, (SNDFILE* file, int type, const char* text), (file, type, text),
            SF_ERR_UNRECOGNISED_FORMAT)
SF_FUNCTION(sf_count_t, sf_readf_short, (SNDFILE* file, short* out, sf_count_t frames), (file, out, frames), 0)
SF_FUNCTION(sf_count_t, sf_readf_int, (SNDFILE* file, int* out, sf_count_t frames), (file, out, frames), 0)
SF_FUNCTION(sf_count_t, sf_readf_float, (SNDFILE* file, float* out, sf_count_t frames), (file, out, frames), 0)
SF_FUNCTION(sf_count_t, sf_writef_int, (SNDFILE* file, const int* in, sf_count_t frames), (file, in, frames), 0)
SF_FUNCTION(sf_count_t, sf_writef_float, (SNDFILE* file, const float* in, sf_count_t frames), (file, in, frames), 0)
SF_FUNCTION(void, sf_write_sync, (SNDFILE* file), (file))

#define FLAC_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libFLAC.so.12", ret, name, params, args, __VA_ARGS__)
FLAC_FUNCTION(FLAC__StreamDecoder*, FLAC__stream_decoder_new, (void), (), nullptr)
FLAC_FUNCTION(void, FLAC__stream_decoder_delete, (FLAC__StreamDecoder* d), (d))
FLAC_FUNCTION(FLAC__bool, FLAC__stream_decoder_set_md5_checking, (FLAC__StreamDecoder* d, FLAC__bool value),
              (d, value), false)
FLAC_FUNCTION(FLAC__StreamDecoderInitStatus, FLAC__stream_decoder_init_stream,
              (FLAC__StreamDecoder* d, FLAC__StreamDecoderReadCallback read, FLAC__StreamDecoderSeekCallback seek,
               FLAC__StreamDecoderTellCallback tell, FLAC__StreamDecoderLengthCallback length,
               FLAC__StreamDecoderEofCallback eof, FLAC__StreamDecoderWriteCallback write,
               FLAC__StreamDecoderMetadataCallback metadata, FLAC__StreamDecoderErrorCallback error, void* client),
              (d, read, seek, tell, length, eof, write, metadata, error, client),
              FLAC__STREAM_DECODER_INIT_STATUS_ERROR_OPENING_FILE)
FLAC_FUNCTION(FLAC__StreamDecoderState, FLAC__stream_decoder_get_state, (const FLAC__StreamDecoder* d), (d),
              FLAC__STREAM_DECODER_UNINITIALIZED)
FLAC_FUNCTION(FLAC__bool, FLAC__stream_decoder_get_decode_position, (const FLAC__StreamDecoder* d, FLAC__uint64* position),
              (d, position), false)
FLAC_FUNCTION(FLAC__bool, FLAC__stream_decoder_process_until_end_of_metadata, (FLAC__StreamDecoder* d), (d), false)
FLAC_FUNCTION(FLAC__bool, FLAC__stream_decoder_process_single, (FLAC__StreamDecoder* d), (d), false)
FLAC_FUNCTION(FLAC__bool, FLAC__stream_decoder_reset, (FLAC__StreamDecoder* d), (d), false)
FLAC_FUNCTION(FLAC__bool, FLAC__stream_decoder_flush, (FLAC__StreamDecoder* d), (d), false)
FLAC_FUNCTION(FLAC__bool, FLAC__stream_decoder_seek_absolute, (FLAC__StreamDecoder* d, FLAC__uint64 sample),
              (d, sample), false)

#define OV_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libvorbisfile.so.3", ret, name, params, args, __VA_ARGS__)
OV_FUNCTION(int, ov_open_callbacks,
            (void* source, OggVorbis_File* vf, const char* initial, long bytes, ov_callbacks callbacks),
            (source, vf, initial, bytes, callbacks), OV_EFAULT)
OV_FUNCTION(int, ov_clear, (OggVorbis_File* vf), (vf), OV_EFAULT)
OV_FUNCTION(vorbis_info*, ov_info, (OggVorbis_File* vf, int link), (vf, link), nullptr)
OV_FUNCTION(long, ov_seekable, (OggVorbis_File* vf), (vf), 0)
OV_FUNCTION(ogg_int64_t, ov_pcm_total, (OggVorbis_File* vf, int link), (vf, link), OV_EFAULT)
OV_FUNCTION(long, ov_streams, (OggVorbis_File* vf), (vf), 0)
OV_FUNCTION(ogg_int64_t, ov_pcm_tell, (OggVorbis_File* vf), (vf), OV_EFAULT)
OV_FUNCTION(int, ov_pcm_seek, (OggVorbis_File* vf, ogg_int64_t pos), (vf, pos), OV_EFAULT)
OV_FUNCTION(long, ov_read_float, (OggVorbis_File* vf, float*** pcm, int samples, int* stream),
            (vf, pcm, samples, stream), OV_EFAULT)

// The header renames some of these (plain ints for enums, 64-bit offsets); passed
// through MPG_FUNCTION the names are looked up as renamed.
#define MPG_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libmpg123.so.0", ret, name, params, args, __VA_ARGS__)
MPG_FUNCTION(int, mpg123_init, (void), (), MPG123_ERR)
MPG_FUNCTION(mpg123_handle*, mpg123_new, (const char* decoder, int* error), (decoder, error), nullptr)
MPG_FUNCTION(void, mpg123_delete, (mpg123_handle* mh), (mh))
MPG_FUNCTION(int, mpg123_param, (mpg123_handle* mh, int type, long value, double fvalue), (mh, type, value, fvalue),
             MPG123_ERR)
MPG_FUNCTION(int, mpg123_getstate, (mpg123_handle* mh, int key, long* value, double* fvalue),
             (mh, key, value, fvalue), MPG123_ERR)
MPG_FUNCTION(void, mpg123_rates, (const long** list, size_t* number), (list, number))
MPG_FUNCTION(int, mpg123_format_none, (mpg123_handle* mh), (mh), MPG123_ERR)
MPG_FUNCTION(int, mpg123_format, (mpg123_handle* mh, long rate, int channels, int encodings),
             (mh, rate, channels, encodings), MPG123_ERR)
MPG_FUNCTION(int, mpg123_getformat, (mpg123_handle* mh, long* rate, int* channels, int* encoding),
             (mh, rate, channels, encoding), MPG123_ERR)
MPG_FUNCTION(int, mpg123_replace_reader_handle,
             (mpg123_handle* mh, mpg123_ssize_t (*read)(void*, void*, size_t), off_t (*seek)(void*, off_t, int),
              void (*cleanup)(void*)),
             (mh, read, seek, cleanup), MPG123_ERR)
MPG_FUNCTION(int, mpg123_open_handle, (mpg123_handle* mh, void* handle), (mh, handle), MPG123_ERR)
MPG_FUNCTION(int, mpg123_open_fd, (mpg123_handle* mh, int fd), (mh, fd), MPG123_ERR)
MPG_FUNCTION(int, mpg123_close, (mpg123_handle* mh), (mh), MPG123_ERR)
MPG_FUNCTION(int, mpg123_scan, (mpg123_handle* mh), (mh), MPG123_ERR)
MPG_FUNCTION(off_t, mpg123_length, (mpg123_handle* mh), (mh), MPG123_ERR)
MPG_FUNCTION(off_t, mpg123_framelength, (mpg123_handle* mh), (mh), MPG123_ERR)
MPG_FUNCTION(int, mpg123_spf, (mpg123_handle* mh), (mh), MPG123_ERR)
MPG_FUNCTION(off_t, mpg123_seek, (mpg123_handle* mh, off_t offset, int whence), (mh, offset, whence), MPG123_ERR)
MPG_FUNCTION(int, mpg123_decode_frame, (mpg123_handle* mh, off_t* num, unsigned char** audio, size_t* bytes),
             (mh, num, audio, bytes), MPG123_ERR)
MPG_FUNCTION(int, mpg123_meta_check, (mpg123_handle* mh), (mh), 0)
MPG_FUNCTION(int, mpg123_id3, (mpg123_handle* mh, mpg123_id3v1** v1, mpg123_id3v2** v2), (mh, v1, v2), MPG123_ERR)
