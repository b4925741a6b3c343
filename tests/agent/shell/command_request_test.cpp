#include "agent/shell/command_request.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarvo::agent::shell {
namespace {

    namespace fs = std::filesystem;
    using nlohmann::json;
    using testing::TempDir;

    // A home folder and, beside it, a project folder "b" with a sub-folder, a file, a link out of it, a link into it
    // from outside and a neighbour "bc" whose name begins with the project's.
    class CommandRequestTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            fs::create_directories(home / "src");
            fs::create_directories(project / "src");
            fs::create_directories(m_root / "bc");
            m_root.write("b/notes.txt", "notes");
            fs::create_directory_symlink(m_root / "bc", project / "way-out");
            fs::create_directory_symlink(project / "src", m_root / "into-b");
        }

        std::string request_error(json const& arguments, std::optional<fs::path> const& with_project) const
        {
            auto result = CommandRequest::from_arguments(arguments, home, with_project);
            return result.is_error() ? result.error().message : "(no error)";
        }

        fs::path request_cwd(json const& arguments, std::optional<fs::path> const& with_project) const
        {
            auto result = CommandRequest::from_arguments(arguments, home, with_project);
            EXPECT_TRUE(result.is_ok()) << result.error().message;
            return result.is_ok() ? result.value().cwd : fs::path();
        }

        TempDir m_root;
        fs::path const home = m_root / "home";
        fs::path const project = m_root / "b";
    };

    TEST_F(CommandRequestTest, TrimsTheCommand)
    {
        auto result = CommandRequest::from_arguments({ { "command", "  ls -la \n" }, { "other", 1 } }, home, project);
        ASSERT_TRUE(result.is_ok());
        EXPECT_EQ(result.value().command, "ls -la");
    }

    TEST_F(CommandRequestTest, MissingCommandsAreRefused)
    {
        for (json const& arguments : { json::object(), json { { "command", " \t\n " } }, json { { "command", 42 } },
                 json { { "command", json::array({ "ls" }) } }, json("ls"), json() }) {
            EXPECT_EQ(request_error(arguments, project), "No command was given.") << arguments.dump();
        }
    }

    // A NUL ends the text that the shell and the system see, but not the text that the checks and the person see.
    TEST_F(CommandRequestTest, TextsWithANulAreRefused)
    {
        using namespace std::string_literals;
        std::string const nul_sentence = "The command holds a NUL character, which a shell can't run.";
        struct Case {
            json arguments;
            std::string expected;
        };
        Case const cases[] = {
            { { { "command", "ls\0; rm -rf ~"s } }, nul_sentence },
            { { { "command", " \0ls "s } }, nul_sentence },
            { { { "command", "ls\0"s }, { "cwd", "~/nowhere" } }, nul_sentence },
            { { { "command", "ls" }, { "cwd", (project / "src").string() + "\0/../.."s } },
                "There is no folder at " + (project / "src").string() + "\0/../.."s + "." },
        };
        for (auto const& test : cases)
            EXPECT_EQ(request_error(test.arguments, project), test.expected) << test.arguments.dump();
    }

    TEST_F(CommandRequestTest, ResolvesTheWorkingFolder)
    {
        struct Case {
            json cwd;
            bool with_project;
            fs::path expected;
        };
        Case const cases[] = {
            { nullptr, true, project },
            { nullptr, false, home },
            { "", true, project },
            { "  ", false, home },
            { 7, false, home },
            { "~", false, home },
            { "~/src", false, home / "src" },
            { "~\\src", false, home / "src" },
            { " ~/ ", false, home / "" },
            { "~/" + (m_root / "bc").string(), false, m_root / "bc" },
            { (project / "src").string(), true, project / "src" },
            { "src", true, project / "src" },
            { "./src/../src", true, project / "./src/../src" },
            { "src/../../b/src", true, project / "src/../../b/src" },
            { (m_root / "into-b").string(), true, m_root / "into-b" },
            { (m_root / "bc").string(), false, m_root / "bc" },
        };
        for (auto const& test : cases) {
            json arguments { { "command", "ls" } };
            if (!test.cwd.is_null())
                arguments["cwd"] = test.cwd;
            EXPECT_EQ(request_cwd(arguments, test.with_project ? std::optional(project) : std::nullopt), test.expected)
                << test.cwd.dump();
        }
    }

    TEST_F(CommandRequestTest, RefusesFoldersItCannotUse)
    {
        auto const outside = [&](fs::path const& folder) {
            return folder.string() + " is outside the project folder (" + project.string()
                + "). Tarvo AI can only work inside the project folder here.";
        };
        struct Case {
            std::string cwd;
            bool with_project;
            std::string expected;
        };
        Case const cases[] = {
            { "src", false,
                "The folder “src” isn't a full path. Give one that starts with / (or a drive letter on Windows) or "
                "~." },
            { "~src", false,
                "The folder “~src” isn't a full path. Give one that starts with / (or a drive letter on Windows) or "
                "~." },
            { "missing", true, "There is no folder at " + (project / "missing").string() + "." },
            { "notes.txt", true, "There is no folder at " + (project / "notes.txt").string() + "." },
            { "~", true, outside(home) },
            { "../bc", true, outside(project / "../bc") },
            { "..", true, outside(project / "..") },
            { "way-out", true, outside(project / "way-out") },
            { (m_root / "bc").string(), true, outside(m_root / "bc") },
        };
        for (auto const& test : cases) {
            json const arguments { { "command", "ls" }, { "cwd", test.cwd } };
            EXPECT_EQ(
                request_error(arguments, test.with_project ? std::optional(project) : std::nullopt), test.expected)
                << test.cwd;
        }
    }

    TEST_F(CommandRequestTest, RelativeHomeOrProjectIsNotAFullPath)
    {
        struct Case {
            json arguments;
            fs::path home;
            std::optional<fs::path> project;
            std::string shown;
        };
        Case const cases[] = {
            { { { "command", "ls" } }, "relative/home", std::nullopt, "" },
            { { { "command", "ls" }, { "cwd", " ~/x " } }, "relative", std::nullopt, "~/x" },
            { { { "command", "ls" }, { "cwd", "src" } }, home, "relative/project", "src" },
        };
        for (auto const& test : cases) {
            auto result = CommandRequest::from_arguments(test.arguments, test.home, test.project);
            ASSERT_TRUE(result.is_error()) << test.arguments.dump();
            EXPECT_EQ(result.error().message,
                "The folder “" + test.shown
                    + "” isn't a full path. Give one that starts with / (or a drive letter on Windows) or ~.");
        }
    }

    TEST_F(CommandRequestTest, ProjectThatCannotBeResolvedContainsNothing)
    {
        auto const missing = m_root / "gone";
        auto result = CommandRequest::from_arguments({ { "command", "ls" }, { "cwd", home.string() } }, home, missing);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message,
            home.string() + " is outside the project folder (" + missing.string()
                + "). Tarvo AI can only work inside the project folder here.");
    }

    TEST_F(CommandRequestTest, ReadsTheTimeout)
    {
        struct Case {
            json value;
            long expected;
        };
        Case const cases[] = {
            { nullptr, 120 },
            { 30, 30 },
            { 0, 1 },
            { -5, 1 },
            { 2.9, 2 },
            { 0.5, 1 },
            { -0.5, 1 },
            { 601, 600 },
            { 600, 600 },
            { 1e300, 600 },
            { 18446744073709551616.0, 600 },
            { -1e300, 1 },
            { std::numeric_limits<std::uint64_t>::max(), 600 },
            { std::numeric_limits<std::int64_t>::min(), 1 },
            { "30", 120 },
            { true, 120 },
        };
        for (auto const& test : cases) {
            json arguments { { "command", "ls" } };
            if (!test.value.is_null())
                arguments["timeout_seconds"] = test.value;
            auto result = CommandRequest::from_arguments(arguments, home, project);
            ASSERT_TRUE(result.is_ok());
            EXPECT_EQ(result.value().timeout.count(), test.expected) << test.value.dump();
        }
    }

}
}
