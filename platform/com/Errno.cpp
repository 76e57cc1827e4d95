/*
 * Maps an errno value to the storage HRESULT for its cause, grouping related codes; errno 0 gives
 * E_FAIL whatever the fallback, and unlisted codes give the fallback.
 */
#include "platform/com/Errno.h"

#include <cerrno>

HRESULT HResultFromErrno(int err, HRESULT fallback) {
    switch (err) {
        case 0: return E_FAIL;  // nothing recorded: no cause to name
        case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: return STG_E_FILENOTFOUND;
        case EACCES: case EPERM: case EISDIR: case ETXTBSY: return STG_E_ACCESSDENIED;
        case EROFS: return STG_E_DISKISWRITEPROTECTED;
        case ENOSPC: case EDQUOT: case EFBIG: return STG_E_MEDIUMFULL;
        case EMFILE: case ENFILE: return STG_E_TOOMANYOPENFILES;
        case ENOMEM: return E_OUTOFMEMORY;
        default: return fallback;
    }
}
