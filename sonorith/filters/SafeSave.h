// Saving that never destroys the previous file: the new content goes into a hidden
// temporary file in the target's folder, which replaces the target (rename) only once
// it is complete and on disk.
#pragma once

#include <string>

#include "platform/win/ComTypes.h"
#include "sonorith/Export.h"

namespace sonorith::filters {

// Exported: the members the MP3 export, the CD project and the tests that run with the
// library call.
class SafeSave {
public:
    SafeSave() = default;
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;
    ~SafeSave() { Discard(); }

    // Creates the temporary file for `target`. Refused when the folder is missing or
    // not writable, when the target is a folder, or when an existing target may not
    // be written (E_ACCESSDENIED; STG_E_DISKISWRITEPROTECTED on a read-only file
    // system). The new file gets the old one's permissions. A target that is a
    // symbolic link is saved through: the file it names is replaced. Partial files
    // that earlier saves of the target left behind (their writer gone) are removed.
    SONORITH_API HRESULT Begin(const std::string& target);
    bool Active() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Target() const { return target_; }
    const std::string& TempPath() const { return temp_; }
    // Empties the temporary file to start over.
    HRESULT Restart();
    // Flushes the temporary file to disk and renames it over the target.
    SONORITH_API HRESULT Commit();
    // Removes the temporary file; the target stays as it was.
    SONORITH_API void Discard();

    // Removes the partial files of saves into `folder` whose writer is gone.
    static void RemoveDeadParts(const std::string& folder);

    // For tests: while `error` is not 0, every Commit fails with it as if the flush to
    // disk had (ENOSPC, EROFS, ...), and the target stays as it was. 0 ends it.
    SONORITH_TEST_API static void SetCommitFault(int error);

private:
    int fd_ = -1;
    std::string target_;
    std::string temp_;
};

// HResultFromErrno for writing a file: errors without a cause of their own are a write fault.
SONORITH_API HRESULT ErrnoResult(int error);

}  // namespace sonorith::filters
