#include "platform/base/FileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taluvo {

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

bool Accepted(mode_t mode, EAppendTarget target)
{
    return S_ISREG(mode) || (target == EAppendTarget::regularOrCharacterDevice && S_ISCHR(mode));
}

int Refuse(int fd, mode_t mode)
{
    if (fd >= 0)
        ::close(fd);
    errno = S_ISDIR(mode) ? EISDIR : EINVAL;
    return -1;
}

} // namespace

int OpenUserFileForAppend(const char* path, EAppendTarget target)
{
    // A pipe is refused before it is opened: opening one for writing waits for a reader, and even
    // without waiting, its reader would take the text. The kind is checked again on the open file,
    // which another program may have put in place of the one looked at.
    struct stat info { };
    if (::stat(path, &info) == 0 && !Accepted(info.st_mode, target))
        return Refuse(-1, info.st_mode);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, kUserFileMode);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !Accepted(info.st_mode, target))
        return Refuse(fd, info.st_mode);
    // Writes to a terminal wait as usual once it is known to be one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool SyncFile(int fd)
{
    return ::fsync(fd) == 0;
}

bool LockFileExclusive(int fd)
{
    int result;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool CloseFile(int fd)
{
    // An interrupted close has still closed the descriptor on Linux: no failure, and no retry.
    return ::close(fd) == 0 || errno == EINTR;
}

bool AppendToUserFile(const char* path, const void* data, size_t size)
{
    const int fd = OpenUserFileForAppend(path);
    if (fd < 0)
        return false;
    // Under the lock, the end found here stays the end until these bytes are written or cut away:
    // another process appending to the same file waits, and never writes after a part that is
    // about to be cut.
    struct stat info { };
    bool complete = LockFileExclusive(fd) && ::fstat(fd, &info) == 0;
    if (complete && !WriteAll(fd, data, size)) {
        complete = false;
        int result;
        do
            result = ::ftruncate(fd, info.st_size);
        while (result != 0 && errno == EINTR);
    }
    return ::close(fd) == 0 && complete;
}

bool CreateUserFile(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kUserFileMode);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

bool ReplaceFileContents(const char* path, const void* data, size_t size)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool complete = WriteAll(fd, data, size);
    struct stat info { };
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool closed = ::close(fd) == 0;
    if (complete && closed)
        return true;
    if (regular)
        ::unlink(path);
    return false;
}

bool WriteNewUserFile(const char* path, const void* data, size_t size)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kUserFileMode);
    if (fd < 0)
        return false;
    const bool complete = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (complete && closed)
        return true;
    ::unlink(path);
    return false;
}

} // namespace taluvo
