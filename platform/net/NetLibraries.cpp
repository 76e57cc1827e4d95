// libcurl and OpenSSL's digests, opened at the first request or checksum (LazyLibrary.h):
// with what they load in turn (TLS, Kerberos, LDAP, SSH …, two dozen libraries) they
// were a tenth of a second of every start of the editor, which asks the network only
// when the user does. A function of theirs called anywhere in this library needs its
// line here.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdarg>

#include "platform/win/LazyLibrary.h"

#define CURL_FUNCTION(ret, name, params, args, ...) WIN_LAZY_FUNCTION("libcurl.so.4", ret, name, params, args, __VA_ARGS__)
CURL_FUNCTION(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
CURL_FUNCTION(CURL*, curl_easy_init, (void), (), nullptr)
CURL_FUNCTION(void, curl_easy_cleanup, (CURL * curl), (curl))
CURL_FUNCTION(const char*, curl_easy_strerror, (CURLcode code), (code), "libcurl cannot be loaded")
CURL_FUNCTION(CURLM*, curl_multi_init, (void), (), nullptr)
CURL_FUNCTION(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi), CURLM_BAD_HANDLE)
CURL_FUNCTION(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl), CURLM_BAD_HANDLE)
CURL_FUNCTION(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl), CURLM_BAD_HANDLE)
CURL_FUNCTION(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued), nullptr)
CURL_FUNCTION(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running), CURLM_BAD_HANDLE)
CURL_FUNCTION(CURLMcode, curl_multi_poll,
              (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready),
              (multi, extra, count, timeoutMs, ready), CURLM_BAD_HANDLE)
CURL_FUNCTION(CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi), CURLM_BAD_HANDLE)
CURL_FUNCTION(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* data), (list, data),
              nullptr)
CURL_FUNCTION(void, curl_slist_free_all, (struct curl_slist * list), (list))

// The two that take one more argument of a type the option or item names.
extern "C" __attribute__((visibility("hidden"))) CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    using Fn = CURLcode (*)(CURL*, CURLoption, ...);
    static const Fn real = reinterpret_cast<Fn>(::win::LazySymbol("libcurl.so.4", "curl_easy_setopt"));
    if (!real) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(values, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(values, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = real(curl, option, va_arg(values, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(values, curl_off_t));
    } else {
        result = real(curl, option, va_arg(values, void*));
    }
    va_end(values);
    return result;
}

extern "C" __attribute__((visibility("hidden"))) CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
    static const Fn real = reinterpret_cast<Fn>(::win::LazySymbol("libcurl.so.4", "curl_easy_getinfo"));
    if (!real) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    void* into = va_arg(values, void*);  // every item is answered through a pointer
    va_end(values);
    return real(curl, info, into);
}

#define CRYPTO_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("libcrypto.so.3", ret, name, params, args, __VA_ARGS__)
CRYPTO_FUNCTION(EVP_MD_CTX*, EVP_MD_CTX_new, (void), (), nullptr)
CRYPTO_FUNCTION(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
CRYPTO_FUNCTION(const EVP_MD*, EVP_sha256, (void), (), nullptr)
CRYPTO_FUNCTION(int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* engine), (ctx, type, engine), 0)
CRYPTO_FUNCTION(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* data, size_t count), (ctx, data, count), 0)
CRYPTO_FUNCTION(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* digest, unsigned int* size),
                (ctx, digest, size), 0)
