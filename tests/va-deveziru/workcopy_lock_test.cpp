// The working copy's lock, taken twice in one process: flock(2) locks belong
// to the open file, so a second open contends as another process would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "../support/temp_dir.hpp"
#include "cv-core/error.hpp"
#include "va-deveziru/cmds/workcopy_lock.hpp"

namespace va_deveziru {
namespace {

namespace fs = std::filesystem;
using workcopy::Access;
using workcopy::Lock;

std::string lock_text(const fs::path& root) {
    std::ifstream in(root / ".corvane/lock");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string refusal_of(const fs::path& root, Access access) {
    try {
        Lock::take(root, access);
    } catch (const cv_core::Error& e) {
        return e.what();
    }
    return "";
}

TEST(WorkCopyLockTaking, ReadersShareAndAWriterIsAlone) {
    cv_test::TempDir tmp;
    const fs::path root = tmp.path();
    tmp.write(".corvane/base.json", "{\"revision\": 1}\n");
    const std::string changing = "another corvcli (process " + std::to_string(::getpid()) +
                                 ") is changing the working copy " + root.string() + "; wait for it to finish";
    const std::string reading = "another corvcli is reading the working copy " + root.string() + "; wait for it to finish";
    {
        const Lock writer = Lock::take(root, Access::Write);
        EXPECT_EQ(lock_text(root), std::to_string(::getpid()) + "\n");
        EXPECT_EQ(refusal_of(root, Access::Write), changing);
        EXPECT_EQ(refusal_of(root, Access::Read), changing);
    }
    EXPECT_FALSE(fs::exists(root / ".corvane/lock"));
    {
        const Lock first = Lock::take(root, Access::Read);
        const Lock second = Lock::take(root, Access::Read);
        EXPECT_EQ(refusal_of(root, Access::Write), reading);
    }
    EXPECT_NO_THROW(Lock::take(root, Access::Write));
}

TEST(WorkCopyLockTaking, WhatAWriterMadeGoesWhenNothingCameOfIt) {
    cv_test::TempDir tmp;
    { const Lock lock = Lock::take(tmp / "new/wc", Access::Write); }
    EXPECT_FALSE(fs::exists(tmp / "new"));

    // A run that left anything beside the lock keeps it; the lock goes.
    {
        const Lock lock = Lock::take(tmp / "wc", Access::Write);
        tmp.write("wc/.corvane/base.json", "{\"revision\": 1}\n");
    }
    EXPECT_TRUE(fs::exists(tmp / "wc/.corvane/base.json"));
    EXPECT_FALSE(fs::exists(tmp / "wc/.corvane/lock"));
    EXPECT_EQ(workcopy::find_root(tmp / "wc/layers/x"), tmp / "wc");
    EXPECT_EQ(workcopy::find_root(tmp / "elsewhere"), std::nullopt);

    // Directories that were there before stay, made or not by a later run.
    fs::create_directories(tmp / "empty");
    { const Lock lock = Lock::take(tmp / "empty", Access::Write); }
    EXPECT_TRUE(fs::is_directory(tmp / "empty"));
    EXPECT_FALSE(fs::exists(tmp / "empty/.corvane"));
}

}  // namespace
}  // namespace va_deveziru
