#pragma once

// One writer at a time in a working copy, as git's index lock does it, but
// with flock(2) on ".corvane/lock": the kernel drops the lock when its
// process ends, however it ends, so a killed command never leaves a stale
// lock for the user to delete. Commands that change the working copy hold it
// exclusively for their whole run, commands that only read it hold it
// shared. Nobody waits: a command that cannot have its lock refuses at once.

#include <filesystem>
#include <optional>
#include <vector>

#include "cv-core/fs.hpp"

namespace va_deveziru::workcopy {

enum class Access { Read, Write };

class Lock {
public:
    // Takes the lock of the working copy whose root is `root`, creating
    // ".corvane/lock" (and ".corvane") when missing; an exclusive holder
    // writes its process id into the file and removes the file when it lets
    // go. Throws "another corvcli (process {}) is changing the working copy
    // {}; wait for it to finish" (or "... is reading ...") when another
    // process holds it. The directories it had to make (the root,
    // ".corvane") a writer takes down again when they are empty: a first
    // `spec pull` that failed leaves the directory as it found it.
    static Lock take(const std::filesystem::path& root, Access access);

    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) noexcept = default;
    ~Lock();

    const std::filesystem::path& root() const { return root_; }

private:
    Lock() = default;

    std::filesystem::path root_;
    cv_core::fs::UniqueFd fd_;
    Access access_ = Access::Read;
    // The directories this lock made (".corvane" last), removed when it is
    // released while no base record exists below `root_`.
    std::vector<std::filesystem::path> made_;
};

// The directory of the working copy at or above `start` (one holding a
// regular file ".corvane/base.json"), found as `workcopy::find` finds it but
// without reading the record.
std::optional<std::filesystem::path> find_root(const std::filesystem::path& start);

}  // namespace va_deveziru::workcopy
