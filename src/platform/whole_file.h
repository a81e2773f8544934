#pragma once
// Files read and written whole (settings files, chart files, the export, the settings store): a
// save replaces the old file only once all of the new text is on the disk, never replaces a file
// the user may not write, and never lets the new file be read by more than the old one allowed.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace qz {

// Writes every byte of `bytes` to `fd`; `done` tells how many went. Gives 0, or the error number
// of the write that failed.
int writeAll(int fd, const std::string& bytes, std::size_t& done);

// Takes the exclusive flock of `fd`, waiting for it at most `limit`: one that another process
// holds for ever holds nobody up. Once SIGTERM has come (termination.h) the wait goes on, `limit`
// or not, for at most `afterTermination` from the moment it met the signal, and the end waits for
// it meanwhile (a platform::FinishingWork): only for a lock that none but writers can hold, and
// only while they write. Gives 0, or the error number (EWOULDBLOCK once the wait is over, EINTR
// once it is over after SIGTERM).
int flockWithin(int fd, std::chrono::milliseconds limit, std::chrono::milliseconds afterTermination = {});

// Puts a file holding exactly `text` at `path`: the text is written to a new file beside it
// (".NAME.qz510-tmp.PID.N"), flushed to the disk and only then renamed over the old one, which
// otherwise stays as it was. A symbolic link is followed, also to a file not there yet, and stays;
// in a folder that other users may write, only one of the user's own or of the folder's owner (see
// openFile).
// The new file is made private, then takes the old one's owner (where it may), group, permissions
// and access list (ACL; none where the old one has none). Refused, the old one kept: a name that
// is not a regular file (EISDIR for a folder, ENOTSUP for a FIFO or a device), a file the user may
// not write (EACCES), as a file with no write permission for anybody is to the superuser too, and
// a file whose access list the new one cannot take. Once the new file is made, an end after SIGTERM
// lets the save finish (termination.h). Gives 0, or the error number of the failure.
int replaceWhole(const std::string& path, const std::string& text);

// Opens the file at `path` as open(2) does with `flags` and `mode`, following the symbolic links on
// the way, the last one's too. In a folder that other users may write (the group's or others'
// write permission, or another user's folder) a link is followed only when it is the user's own or
// the folder owner's, as the kernel does in world-writable sticky folders: else EACCES, and
// nothing behind the link is opened or made. A name that is not a regular file is refused, never
// waited on (a FIFO without a reader): EISDIR for a folder, ENOTSUP for a FIFO or a device. Gives 0
// and the descriptor in `fd`, or the error number.
int openFile(const std::string& path, int flags, mode_t mode, int& fd);

// Makes the folder `path` where nothing of that name is, following links as openFile does (a link
// in its place is not followed to make a folder). Gives 0 when a folder is there at the end, or
// the error number (ENOTDIR for a file in its place).
int makeFolder(const std::string& path);

// Reads the regular file at `path` whole into `bytes`, at most `maxBytes` of it: the largest the
// file's form can be, so that a huge file (another user's, say) costs neither the time nor the
// memory to read it. Gives 0, or the error number: EFBIG for a larger file, refused before a byte
// of it is read, with its size in `tooLarge` where given; ENOTSUP for a name that is not a regular
// file (a FIFO is refused, not waited on; EISDIR for a folder); ENOMEM where the memory for it
// cannot be had. `bytes` is changed only when the whole file was read.
int readWhole(const std::string& path, std::string& bytes, std::size_t maxBytes, std::uint64_t* tooLarge = nullptr);

// The reason told for a read that failed with `err`: the system's, and for a file refused as
// larger than its form (EFBIG with its size `tooLarge`) that size too, "File too large: N bytes".
std::string readFailureReason(int err, std::uint64_t tooLarge = 0);

// Removes from `folder` the new files that saves cut off (a kill, a power loss) left behind: those
// of the file `name`, or of any name when `name` is empty. A file without the writer's mark, or
// one whose process still runs, stays. `atStart`: this process has written nothing yet, so a file
// with its own process number was left by an earlier one.
void removeLeftovers(const std::string& folder, const std::string& name = {}, bool atStart = false);

}  // namespace qz
