#include "agent/safety/rules.h"

#include <array>
#include <fmt/format.h>
#include <string>

namespace tarvo::agent::safety {

namespace {

    using Level = Flag::Level;

// Where a command can start: the start of the text, after white space, after
// ";", "&", "|", "(" or a backtick, or just inside "$(".
#define COMMAND_START R"re((?:^|[\s;&|(`]|\$\())re"

// "rm" also counts when a path or a backslash comes before it ("/bin/rm",
// "\rm"), the forms that get past an alias or a function named rm.
#define RM_START R"re((?:^|[\s;&|(`/\\]|\$\())re"

// Several rules look for a start A, then anything but the characters S, then
// an end B: "A[^S]*B". Searched as written, every start A within one stretch
// free of S scans that stretch again, which costs time that grows with the
// square of its length. They are written instead as
//
//     A(?:[^S]*?B|[^S]*+(*SKIP)(*F))
//
// which finds the nearest B after the first A of a stretch and, when there is
// none, goes on searching after the stretch. That is the same answer: a later
// A of the same stretch ends no sooner than the first one, so any B it could
// reach the first one reaches too. A branch written this way has no
// alternatives beside it in its pattern, since the skip would pass over their
// starts as well; such a rule has more than one pattern.
#define UNTIL_IN_STRETCH(S, B) "(?:[^" S "]*?(?:" B ")|[^" S "]*+(*SKIP)(*F))"

    struct RuleText {
        std::array<std::string_view, 2> patterns;
        Level level;
        std::string_view message;
    };

    // Messages that more than one rule gives; a command gets each only once.
    constexpr std::string_view WRITES_TO_DISK = "writes straight onto a disk device";
    constexpr std::string_view RUNS_DOWNLOADED_CODE = "downloads code from the internet and runs it straight away";
    constexpr std::string_view RUNS_ENCODED_COMMANDS = "runs hidden, encoded commands";
    constexpr std::string_view DELETES_FILES_AND_FOLDERS = "deletes files and folders";
    constexpr std::string_view SENDS_TO_ANOTHER_COMPUTER = "sends data to another computer";

    constexpr RuleText RULE_TEXTS[] = {
        { { COMMAND_START R"re((?:mkfs(?:\.\w+)?|newfs\w*|fdisk|diskpart|format\s+[a-z]:))re" }, Level::danger,
            "formats or partitions a disk" },
        { { COMMAND_START
              R"re(diskutil\s+(?:erase\w*|zerodisk|securerase|secureerase|partitiondisk|apfs\s+delete\w*))re" },
            Level::danger, "erases or repartitions a disk" },
        { { R"re(\bdd\b)re" UNTIL_IN_STRETCH(";&|", R"re(\bof=/dev/)re") }, Level::danger, WRITES_TO_DISK },
        { { R"re(>\s*/dev/(?:disk|sd|nvme|rdisk))re" }, Level::danger, WRITES_TO_DISK },
        { { R"re(:\s*\(\s*\)\s*\{)re" UNTIL_IN_STRETCH("}", R"re(:\s*\|\s*:)re") }, Level::danger,
            "is a fork bomb that would freeze the computer" },
        { { R"re(\b(?:curl|wget|iwr|irm|invoke-webrequest|invoke-restmethod)\b)re" UNTIL_IN_STRETCH(";&",
              R"re(\|\s*(?:sudo\s+)?(?:sh|bash|zsh|fish|dash|ksh|python[0-9.]*|perl|ruby|node|php|iex|invoke-expression|powershell|pwsh)\b)re") },
            Level::danger, RUNS_DOWNLOADED_CODE },
        { { R"re(\b(?:sh|bash|zsh)\s+<\s*\(\s*(?:curl|wget)\b)re" }, Level::danger, RUNS_DOWNLOADED_CODE },
        { { R"re(\bbase64\s+(?:-d|-D|--decode)\b)re" UNTIL_IN_STRETCH(
              ";&", R"re(\|\s*(?:sh|bash|zsh|python[0-9.]*|perl)\b)re") },
            Level::danger, RUNS_ENCODED_COMMANDS },
        { { R"re(\b(?:powershell|pwsh)(?:\.exe)?\b)re" UNTIL_IN_STRETCH(
              ";&|", R"re(\s-(?:e|ec|en|enc|enco|encod|encode|encoded|encodedcommand)\s+[a-z0-9+/=]{16,})re") },
            Level::danger, RUNS_ENCODED_COMMANDS },
        { { R"re(\bcsrutil\s+(?:disable|authenticated-root\s+disable))re" }, Level::danger,
            "switches off System Integrity Protection" },
        { { R"re(\bspctl\s+--(?:master|global)-disable)re" }, Level::danger, "switches off Gatekeeper" },
        { { R"re(\bset-mppreference\b)re" UNTIL_IN_STRETCH(";&|", "-disable") }, Level::danger,
            "switches off Microsoft Defender" },
        { { R"re(\bnetsh\s+advfirewall\s+set\b)re" UNTIL_IN_STRETCH(";&|", R"re(\bstate\s+off)re") }, Level::danger,
            "switches off the firewall" },
        { { R"re(\b(?:vssadmin\s+delete\s+shadows|wmic\s+shadowcopy\s+delete|wbadmin\s+delete))re" }, Level::danger,
            "deletes the computer's backups" },
        { { R"re(\b(?:tmutil\s+(?:delete|disable)|bcdedit)\b)re" }, Level::danger,
            "deletes backups or changes how the computer starts" },
        { { COMMAND_START R"re((?:sudo\s+)?(?:shutdown|reboot|halt|poweroff)\b)re" }, Level::danger,
            "shuts down or restarts the computer" },
        { {
              R"re(\bsecurity\s+dump-keychain)re",
              R"re(\bsecurity\s+find-(?:generic|internet)-password\b)re" UNTIL_IN_STRETCH(";&|", R"re(\s-[gw])re"),
          },
            Level::danger, "reads passwords from the keychain" },
        // An option word counts when it holds an r anywhere; taking the letters
        // before the first r, then the rest, without giving any back, keeps a
        // long run of letters from being split every possible way.
        { { R"re(\bch(?:mod|own)\s++-[a-qs-z]*+r[a-z]*+\s++\S++\s++(?:/|~|\$home|c:\\)(?:\s|$))re" }, Level::danger,
            "changes the permissions of every file on the computer" },
        { { COMMAND_START R"re((?:sudo|doas|runas|su)\s)re" }, Level::warning,
            "asks for administrator rights (it can't be typed in, so it will likely fail)" },
        { { RM_START R"re(rm\s)re" }, Level::warning, "deletes files" },
        { { COMMAND_START R"re((?:del|erase|rd|rmdir)\s++)re" UNTIL_IN_STRETCH(";&|", R"re((?:/s|/q)\b)re") },
            Level::warning, DELETES_FILES_AND_FOLDERS },
        { { R"re(\bremove-item\b)re" }, Level::warning, DELETES_FILES_AND_FOLDERS },
        { { R"re((?:\.ssh/|\bid_(?:rsa|ed25519|ecdsa|dsa)\b|\.aws/credentials|\.gnupg|\.netrc|\.npmrc|\.pypirc|\.kube/config|keychains?/|login data|\bcookies\b|1password|bitwarden|\.git-credentials|\.docker/config\.json))re" },
            Level::warning, "touches passwords, keys or other secrets" },
        { { R"re((?:^|[\s/~])\.env(?:\.[\w.-]+)?(?:\s|$))re" }, Level::warning,
            "touches a file that often holds secrets (.env)" },
        { { R"re(\b(?:launchctl|crontab|schtasks|systemctl)\b|launchagents|launchdaemons|currentversion\\run|\breg\s+(?:add|delete|import)\b)re" },
            Level::warning, "changes what runs when the computer starts, or system services" },
        { { R"re(\bcurl\b)re" UNTIL_IN_STRETCH(
              ";&|", R"re(\s(?:-d|--data(?:-\w+)?|(?-i:-F)|--form|(?-i:-T)|--upload-file)\b)re") },
            Level::warning, "sends data to a server" },
        { { COMMAND_START R"re((?:scp|sftp|ftp|nc|ncat|netcat|telnet)\s)re" }, Level::warning,
            SENDS_TO_ANOTHER_COMPUTER },
        { { R"re(\brsync\b)re" UNTIL_IN_STRETCH(";&|", R"re(\s\S+:)re") }, Level::warning, SENDS_TO_ANOTHER_COMPUTER },
        { {
              R"re(\bgit\s+push\b)re" UNTIL_IN_STRETCH(";&|", R"re((?:--force|-f\b))re"),
              R"re(\bgit\s+(?:reset\s+--hard|clean\s+-[a-z]*f))re",
          },
            Level::warning, "can throw away work in a repository" },
        { {
              R"re(\bnpm\s+(?:install|i)\s++)re" UNTIL_IN_STRETCH(";&|", R"re((?:-g|--global)\b)re"),
              R"re(\b(?:brew|winget|choco|scoop|apt|apt-get|dnf|yum|port)\s+install\b|\bpip3?\s+install\b|\bgem\s+install\b|\bcargo\s+install\b)re",
          },
            Level::warning, "installs software" },
        { { COMMAND_START R"re((?:chmod|chown|icacls|takeown)\s)re" }, Level::warning,
            "changes who may read or change files" },
        { { COMMAND_START R"re((?:kill|killall|pkill|taskkill)\s)re" }, Level::warning, "stops running programs" },
        { { R"re(\bosascript\b)re" }, Level::warning, "controls other apps" },
        { { R"re(\bdefaults\s+(?:write|delete)\b)re" }, Level::warning, "changes an app's or the system's settings" },
        { { R"re(\b(?:history|fc\s+-l)\b|_history\b)re" }, Level::warning,
            "reads the shell history, which can hold secrets" },
        { { R"re(\b(?:printenv|env)\s*(?:$|[;&|])|\bset\s*(?:$|[;&|])|\bget-childitem\s+env:)re" }, Level::warning,
            "prints environment variables, which can hold secrets" },
    };

#undef UNTIL_IN_STRETCH
#undef RM_START
#undef COMMAND_START

    Regex compile(std::string_view pattern)
    {
        return Regex::create_or_die(fmt::format("(?i){}", pattern), "a valid safety rule");
    }

}

Result<bool> Rule::matches(std::string_view command) const
{
    for (auto const& pattern : patterns) {
        if (TRY(pattern.is_match(command)))
            return true;
    }
    return false;
}

Rule rule(std::string_view pattern, Flag::Level level, std::string_view message)
{
    return rule({ pattern }, level, message);
}

Rule rule(std::initializer_list<std::string_view> patterns, Flag::Level level, std::string_view message)
{
    Rule built { .patterns = {}, .level = level, .message = message };
    built.patterns.reserve(patterns.size());
    for (auto pattern : patterns)
        built.patterns.push_back(compile(pattern));
    return built;
}

std::vector<Rule> const& command_rules()
{
    static std::vector<Rule> const rules = [] {
        std::vector<Rule> built;
        built.reserve(std::size(RULE_TEXTS));
        for (auto const& text : RULE_TEXTS) {
            Rule made { .patterns = {}, .level = text.level, .message = text.message };
            for (auto pattern : text.patterns) {
                if (!pattern.empty())
                    made.patterns.push_back(compile(pattern));
            }
            built.push_back(std::move(made));
        }
        return built;
    }();
    return rules;
}

}
