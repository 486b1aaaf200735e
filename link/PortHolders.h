#pragma once
// Who holds a serial device, found without opening it: UUCP lock files, file locks in
// /proc/locks, and the open files of every process in /proc/<pid>/fd. The one walk of /proc
// for holders is here; the port list, the reason for a failed open and `corvane-cli ports` all
// use it. Our own process does not
// count: while we are connected the port list is frozen anyway, and right after a disconnect our
// closing port thread must not make the port drop out of the list for one refresh.

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane::holders {

// The process number a lock file holds: in text, or as the 4 bytes of an int as old programs
// write it; 0 when it holds neither.
pid_t LockFilePid(const std::string& content);

// A lock file LCK..<name> ('/' in the name written as '_') in one of the directories whose
// process (its number in text, or binary as old programs write it) is alive and is not self.
bool HasLiveLockFile(const std::string& deviceName, const std::vector<std::string>& lockDirs,
                     pid_t self);

struct LockedFile {
    dev_t device;  // of the file system holding the file
    ino_t inode;
    bool operator<(const LockedFile& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

// The files locked (flock, POSIX or open-file-description locks) by processes other than self,
// from the text of /proc/locks.
std::set<LockedFile> ParseProcLocks(const std::string& text, pid_t self);
// Whether the file at path is one of them.
bool IsLocked(const std::string& path, const std::set<LockedFile>& locked);

// For each of the paths that processes other than self have open, by the links in
// <procRoot>/<pid>/fd, those processes in ascending order. Processes of other users are
// unreadable unless we are root, and are missed. self 0 counts every process.
std::map<std::string, std::vector<pid_t>> FindOpeners(const std::set<std::string>& paths,
                                                      pid_t self,
                                                      const std::string& procRoot = "/proc");

// The command name of a process, or empty when it is gone.
std::string CommandName(pid_t pid, const std::string& procRoot = "/proc");

// The whole file, or empty when it cannot be read.
std::string ReadSmallFile(const std::string& path);

}  // namespace corvane::holders
