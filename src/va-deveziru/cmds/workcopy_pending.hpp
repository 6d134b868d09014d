#pragma once

// A checkout or rebase that can be stopped at any moment and finished later.
//
// Everything such a run will write is recorded first, in ".corvane/pending"
// below the root: the new base tree, the working files to write or delete,
// the base record to write last and what the command prints. The record is
// built under a hidden name, flushed and renamed into place before the first
// working file is touched. Then the working files are written, base.json is
// written, the new base tree is moved in and the record removed. Every step
// can be done again, so a run that was killed is finished by running the
// record once more; half-built records and the temporaries of a stopped
// write are deleted on the way.
//
// The goal is a killed process, not a lost machine: only the record and
// base.json are flushed to disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru::workcopy {

// What one recorded run does.
struct Pending {
    // "spec pull" or "rebase": the command that finishes it.
    std::string command;
    // The base record written once the working files are.
    BaseInfo base;
    // The new base tree.
    FileMap base_files;
    // The working files to write (text) or delete (nullopt).
    Overlay updates;
    // What the command prints, and its exit status.
    nlohmann::json result;
    int exit_status = 0;
};

// What a finished (or resumed) run reports.
struct PendingOutcome {
    std::string command;
    nlohmann::json result;
    int exit_status = 0;
};

// Records `pending` below `root` and carries it out.
void run_pending(const std::filesystem::path& root, const Pending& pending);

// The command of the record waiting below `root`, if any.
std::optional<std::string> pending_command(const std::filesystem::path& root);

// Finishes the record waiting below `root` and gives what its run reports;
// nothing when there is none.
std::optional<PendingOutcome> finish_pending(const std::filesystem::path& root);

// Deletes what a stopped run may have left beside the working copy's
// metadata: half-built records, half-moved base trees and temporaries.
void remove_leftovers(const std::filesystem::path& root);

// Every file the working copy writes goes through this; tests replace it to
// stop a run in the middle of a write. Gives the previous writer.
using FileWriter = void (*)(const std::filesystem::path& path, std::string_view bytes, bool sync);
FileWriter set_file_writer(FileWriter writer);
// Writes through the current file writer.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool sync);

}  // namespace va_deveziru::workcopy
