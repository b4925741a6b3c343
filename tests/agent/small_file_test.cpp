/*
 * Checks that write_owner_only replaces a file's whole contents even when the writing process is
 * killed partway through a save. It also checks that new files start owner-only, that an existing
 * file's bits are kept or reset according to ExistingFile, and that no work file is left after a
 * save succeeds or fails. remove_interrupted_writes must remove only regular files named as the
 * target's work files. Forked children save in an endless loop and are killed with SIGKILL after a
 * delay that changes each round.
 */
#include "agent/small_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::agent {
namespace {

    // Masks with 07777 rather than 0777, so set-id and sticky bits would also show up in the
    // comparison.
    unsigned permission_bits(std::filesystem::path const& file)
    {
        struct stat status { };
        EXPECT_EQ(::stat(file.c_str(), &status), 0);
        return status.st_mode & 07777;
    }

    // Counts every entry in the folder except . and .., so a leftover work file raises the count
    // above one.
    std::size_t entries_in(std::filesystem::path const& folder)
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    }

    TEST(SmallFile, KilledWhileSavingLeavesTheOldOrTheNewContents)
    {
        testing::TempDir folder;
        auto const file = folder / "settings.json";
        std::string const first(64 * 1024, 'a');
        std::string const second(32 * 1024, 'b');
        ASSERT_TRUE(write_owner_only(file, first, ExistingFile::KeepPermissions).is_ok());

        // A child saves the two snapshots in turn until it is killed, at a
        // different moment each round.
        for (int round = 0; round < 40; ++round) {
            pid_t const child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The child never returns into the test. It saves until killed, switching contents
                // each time so that either one may be the last written.
                for (bool odd = false;; odd = !odd)
                    (void)write_owner_only(file, odd ? first : second, ExistingFile::KeepPermissions);
            }
            ::usleep(static_cast<useconds_t>(200 + round * 97));
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
            auto const contents = testing::read_file(file);
            // A half-written file would match neither the 64 KiB nor the 32 KiB contents.
            ASSERT_TRUE(contents == first || contents == second)
                << "round " << round << ": " << contents.size() << " bytes";
        }
    }

    TEST(SmallFile, NewFileIsTheOwnersFromItsCreation)
    {
        struct Case {
            char const* name;
            ExistingFile existing;
            std::optional<unsigned> old_bits;
            unsigned bits;
        };
        // Only KeepPermissions on an existing file keeps its bits, so 0640 stays 0640.
        // MakeOwnerOnly turns 0644 into 0600, and every new file starts as 0600.
        Case const cases[] = {
            { "new token", ExistingFile::MakeOwnerOnly, std::nullopt, 0600 },
            { "token others could read", ExistingFile::MakeOwnerOnly, 0644, 0600 },
            { "new settings", ExistingFile::KeepPermissions, std::nullopt, 0600 },
            { "settings keep their bits", ExistingFile::KeepPermissions, 0640, 0640 },
        };
        for (auto const& c : cases) {
            testing::TempDir folder;
            auto const file = folder / "small";
            if (c.old_bits) {
                // The older text is longer than "short", so a save that kept the old tail would
                // fail the contents check.
                folder.write("small", "an older and longer text\n");
                ASSERT_EQ(::chmod(file.c_str(), *c.old_bits), 0);
            }
            ASSERT_TRUE(write_owner_only(file, "short", c.existing).is_ok()) << c.name;
            EXPECT_EQ(testing::read_file(file), "short") << c.name;
            EXPECT_EQ(permission_bits(file), c.bits) << c.name;
            EXPECT_EQ(entries_in(folder.path()), 1u) << c.name << ": only the file itself is left";
        }
    }

    TEST(SmallFile, WhatKilledSavesLeftGoesAndTheFileStays)
    {
        testing::TempDir folder;
        auto const file = folder / "device-token";
        std::string const token(64 * 1024, 't');
        ASSERT_TRUE(write_owner_only(file, token, ExistingFile::MakeOwnerOnly).is_ok());
        // Saves killed at different moments, until one has left its work file.
        for (int round = 0; round < 200 && entries_in(folder.path()) == 1; ++round) {
            pid_t const child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;)
                    (void)write_owner_only(file, token, ExistingFile::MakeOwnerOnly);
            }
            ::usleep(static_cast<useconds_t>(500 + round * 131));
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        }
        ASSERT_GT(entries_in(folder.path()), 1u) << "no save was cut short";

        // The clean-up removes the leftover work file but keeps the saved file, which still holds
        // the full token.
        remove_interrupted_writes(file);
        EXPECT_EQ(testing::names_in(folder.path()), std::vector<std::string> { "device-token" });
        EXPECT_EQ(testing::read_file(file), token);
    }

    TEST(SmallFile, OnlyRegularFilesOfTheWorkFilesNameAreRemoved)
    {
        struct Case {
            char const* name;
            bool removed;
        };
        // A file is removed only if its name is a leading dot, the target's full name, a dot and
        // exactly six letters or digits. Names with five or seven characters, a hyphen, an extra
        // suffix, no leading dot or another file's name are all kept.
        Case const cases[] = {
            { ".settings.json.aB3xYz", true },
            { ".settings.json.000000", true },
            { "settings.json", false },
            { ".settings.json.aB3xY", false },
            { ".settings.json.aB3xYz7", false },
            { ".settings.json.aB3-Yz", false },
            { ".settings.json.aB3xYz.bak", false },
            { "settings.json.aB3xYz", false },
            { ".settings.json", false },
            { ".device-token.aB3xYz", false },
        };
        testing::TempDir folder;
        for (auto const& c : cases)
            folder.write(c.name, "{}");
        // A folder or a link of that name is none of a save's.
        std::filesystem::create_directory(folder / ".settings.json.Folder");
        folder.write(".settings.json.Folder/inside", "kept");
        testing::TempDir elsewhere;
        auto const target = elsewhere.write("target", "kept");
        std::filesystem::create_symlink(target, folder / ".settings.json.LinkTo");

        remove_interrupted_writes(folder / "settings.json");
        for (auto const& c : cases)
            EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
        EXPECT_EQ(testing::read_file(folder / ".settings.json.Folder/inside"), "kept");
        EXPECT_TRUE(std::filesystem::is_symlink(folder / ".settings.json.LinkTo"));
        EXPECT_EQ(testing::read_file(target), "kept");
    }

    TEST(SmallFile, FailedSaveLeavesTheFolderAsItWas)
    {
        testing::TempDir folder;
        // A folder where the file should be: the new file cannot take its name.
        std::filesystem::create_directory(folder / "device-token");
        folder.write("device-token/inside", "kept");
        // The save fails with a non-empty message, leaves the folder's contents alone and leaves
        // no work file, as the entry count of one shows.
        auto const result = write_owner_only(folder / "device-token", "secret", ExistingFile::MakeOwnerOnly);
        ASSERT_TRUE(result.is_error());
        EXPECT_FALSE(result.error().message.empty());
        EXPECT_EQ(testing::read_file(folder / "device-token/inside"), "kept");
        EXPECT_EQ(entries_in(folder.path()), 1u);

        // A parent folder that does not exist makes the save fail too.
        auto const missing
            = write_owner_only(folder / "no-folder" / "settings.json", "{}", ExistingFile::KeepPermissions);
        EXPECT_TRUE(missing.is_error());
    }

}
}
