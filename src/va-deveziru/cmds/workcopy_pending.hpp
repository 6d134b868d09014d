#pragma once

// A checkout or rebase that can be stopped at any moment and finished later.
//
// Everything such a run will write is recorded first, in ".corvane/pending"
// below the root: the new base tree, the working files to write or delete
// with a digest of what each held before, the base record to write last and
// what the command prints. Before anything is recorded every path is checked
// (spec paths only, real directories on the way, nothing but regular files
// in place, each one readable), so a run that is refused changes nothing.
// The record is built under a hidden name, synced to disk with the file
// system and moved into place before the first working file is touched.
// Then the working files are written, base.json is written, the new base
// tree is moved in and the record removed. Every step can be done again, so
// a run that was killed is finished by running the record once more; half-
// built records and the temporaries of a stopped write are deleted on the
// way. A working file is written or deleted only while it still holds what
// it held before the run (or already holds the new text): one changed since
// is kept as it is and named in the outcome, which then exits 3.
//
// The goal is a killed process, not a lost machine: the record is synced
// before it counts, base.json when written, and nothing else.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru::workcopy {

// The working files a run writes (a view of the new text) or deletes
// (nullopt), in byte order of their paths.
using Updates = std::map<std::string, std::optional<std::string_view>>;
// The updates of `overlay`, viewing its texts.
Updates updates_of(const Overlay& overlay);

// What one recorded run does.
struct Pending {
    // "spec pull" or "rebase": the command that finishes it.
    std::string command;
    // The base record written once the working files are.
    BaseInfo base;
    // The new base tree.
    FileMap base_files;
    // The working files to write (text) or delete (nullopt). The texts are
    // views of texts the caller keeps until the run returns.
    Updates updates;
    // What the command prints, and its exit status.
    nlohmann::json result;
    int exit_status = 0;
};

// What a finished (or resumed) run reports. Working files changed by someone
// else since the run began are listed in `kept` and, as "kept", in `result`;
// the exit status is then 3.
struct PendingOutcome {
    std::string command;
    nlohmann::json result;
    int exit_status = 0;
    std::vector<std::string> kept;
};

// Checks, records and carries out `pending` below `root`. Throws before
// anything is recorded when a path cannot be written or deleted there.
PendingOutcome run_pending(const std::filesystem::path& root, const Pending& pending);

// `workcopy::checkout` with what its run reports; the files become the new
// base tree without being copied.
PendingOutcome run_checkout(const std::filesystem::path& dir, FileMap files, std::int64_t revision,
                            std::optional<ChangeSetRef> change_set);

// The command of the record waiting below `root`, if any.
std::optional<std::string> pending_command(const std::filesystem::path& root);

// Finishes the record waiting below `root` and gives what its run reports;
// nothing when there is none.
std::optional<PendingOutcome> finish_pending(const std::filesystem::path& root);

// Deletes what a stopped run may have left in ".corvane": half-built
// records, half-moved base trees and the temporaries of base.json, by their
// own names only.
void remove_leftovers(const std::filesystem::path& root);

enum class WriteMode : std::uint8_t {
    // Replaced whole (cv_core::fs::NewFile), not flushed.
    Replace,
    // The same, flushed to disk with its directory.
    ReplaceSynced,
    // A file that is not there, added whole: the write fails with "File
    // exists" rather than replace one made meanwhile.
    Add,
    // A new file in a directory being staged under a hidden name: created in
    // place, as the whole directory goes when a run stops before it counts.
    Create,
};

// Every file the working copy writes goes through this (TreeWriter's too,
// once another is set); tests replace it to stop a run in the middle of a
// write. Gives the previous writer.
using FileWriter = void (*)(const std::filesystem::path& path, std::string_view bytes, WriteMode mode);
FileWriter set_file_writer(FileWriter writer);
// Whether the current file writer is the usual one: a writer of many files
// may then take a way of its own through the file system.
bool usual_file_writer();
// Writes through the current file writer.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes, WriteMode mode);
// Inside a catch block: the error of a write of `path`, under "writing {}"
// with the path, which stands for the writer's own naming of it.
[[noreturn]] void rethrow_writing(const std::filesystem::path& path);

}  // namespace va_deveziru::workcopy
