#define PCRE2_CODE_UNIT_WIDTH 8

#include "original_rules.h"

#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pcre2.h>
#include <vector>

namespace tarvo::fuzz {

namespace {

#define COMMAND_START R"re((?:^|[\s;&|(`]|\$\())re"

    constexpr std::array<char const*, ORIGINAL_RULE_COUNT> ORIGINAL_RULES = {
        COMMAND_START R"re((?:mkfs(?:\.\w+)?|newfs\w*|fdisk|diskpart|format\s+[a-z]:))re",
        COMMAND_START R"re(diskutil\s+(?:erase\w*|zerodisk|securerase|secureerase|partitiondisk|apfs\s+delete\w*))re",
        R"re(\bdd\b[^;&|]*\bof=/dev/)re",
        R"re(>\s*/dev/(?:disk|sd|nvme|rdisk))re",
        R"re(:\s*\(\s*\)\s*\{[^}]*:\s*\|\s*:)re",
        R"re(\b(?:curl|wget|iwr|irm|invoke-webrequest|invoke-restmethod)\b[^;&]*\|\s*(?:sudo\s+)?(?:sh|bash|zsh|fish|dash|ksh|python[0-9.]*|perl|ruby|node|php|iex|invoke-expression|powershell|pwsh)\b)re",
        R"re(\b(?:sh|bash|zsh)\s+<\s*\(\s*(?:curl|wget)\b)re",
        R"re(\bbase64\s+(?:-d|-D|--decode)\b[^;&]*\|\s*(?:sh|bash|zsh|python[0-9.]*|perl)\b)re",
        R"re(\b(?:powershell|pwsh)(?:\.exe)?\b[^;&|]*\s-(?:e|ec|en|enc|enco|encod|encode|encoded|encodedcommand)\s+[a-z0-9+/=]{16,})re",
        R"re(\bcsrutil\s+(?:disable|authenticated-root\s+disable))re",
        R"re(\bspctl\s+--(?:master|global)-disable)re",
        R"re(\bset-mppreference\b[^;&|]*-disable)re",
        R"re(\bnetsh\s+advfirewall\s+set\b[^;&|]*\bstate\s+off)re",
        R"re(\b(?:vssadmin\s+delete\s+shadows|wmic\s+shadowcopy\s+delete|wbadmin\s+delete))re",
        R"re(\b(?:tmutil\s+(?:delete|disable)|bcdedit)\b)re",
        COMMAND_START R"re((?:sudo\s+)?(?:shutdown|reboot|halt|poweroff)\b)re",
        R"re(\bsecurity\s+(?:dump-keychain|find-(?:generic|internet)-password\b[^;&|]*\s-[gw]))re",
        R"re(\bch(?:mod|own)\s+(?:-[a-z]*r[a-z]*\s+)\S+\s+(?:/|~|\$home|c:\\)(?:\s|$))re",
        COMMAND_START R"re((?:sudo|doas|runas|su)\s)re",
        COMMAND_START R"re(rm\s)re",
        COMMAND_START R"re((?:del|erase|rd|rmdir)\s+[^;&|]*(?:/s|/q)\b)re",
        R"re(\bremove-item\b)re",
        R"re((?:\.ssh/|\bid_(?:rsa|ed25519|ecdsa|dsa)\b|\.aws/credentials|\.gnupg|\.netrc|\.npmrc|\.pypirc|\.kube/config|keychains?/|login data|\bcookies\b|1password|bitwarden|\.git-credentials|\.docker/config\.json))re",
        R"re((?:^|[\s/~])\.env(?:\.[\w.-]+)?(?:\s|$))re",
        R"re(\b(?:launchctl|crontab|schtasks|systemctl)\b|launchagents|launchdaemons|currentversion\\run|\breg\s+(?:add|delete|import)\b)re",
        R"re(\bcurl\b[^;&|]*\s(?:-d|--data(?:-\w+)?|(?-i:-F)|--form|(?-i:-T)|--upload-file)\b)re",
        COMMAND_START R"re((?:scp|sftp|ftp|nc|ncat|netcat|telnet)\s)re",
        R"re(\brsync\b[^;&|]*\s\S+:)re",
        R"re(\bgit\s+(?:push\b[^;&|]*(?:--force|-f\b)|reset\s+--hard|clean\s+-[a-z]*f))re",
        R"re(\b(?:brew|winget|choco|scoop|apt|apt-get|dnf|yum|port)\s+install\b|\bnpm\s+(?:install|i)\s+[^;&|]*(?:-g|--global)\b|\bpip3?\s+install\b|\bgem\s+install\b|\bcargo\s+install\b)re",
        COMMAND_START R"re((?:chmod|chown|icacls|takeown)\s)re",
        COMMAND_START R"re((?:kill|killall|pkill|taskkill)\s)re",
        R"re(\bosascript\b)re",
        R"re(\bdefaults\s+(?:write|delete)\b)re",
        R"re(\b(?:history|fc\s+-l)\b|_history\b)re",
        R"re(\b(?:printenv|env)\s*(?:$|[;&|])|\bset\s*(?:$|[;&|])|\bget-childitem\s+env:)re",
    };

#undef COMMAND_START

    constexpr char const* ORIGINAL_RM = R"re((?i)(?:^|[\s;&|(])rm\s+((?:-{1,2}[\w-]+\s+)*)(.*))re";
    constexpr char const* ESCAPED_RM = R"re((?i)(?:^|[\s;&|(/\\])rm\s+((?:-{1,2}[\w-]+\s+)*)(.*))re";

    struct CodeDeleter {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

    Code compile(std::string const& pattern)
    {
        std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
            pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
        pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
            PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF, &error, &offset, context.get());
        if (!code) {
            std::fprintf(stderr, "the original pattern %s does not compile\n", pattern.c_str());
            std::abort();
        }
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        return Code(code);
    }

    // The first match with its groups as offsets; none when there is no match,
    // and an empty vector when the engine gave up.
    std::optional<std::vector<PCRE2_SIZE>> search(pcre2_code const* code, std::string_view subject)
    {
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
        auto const* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
        int result = pcre2_match(code, bytes, subject.size(), 0, 0, data.get(), nullptr);
        if (result == PCRE2_ERROR_JIT_STACKLIMIT)
            result = pcre2_match(code, bytes, subject.size(), 0, PCRE2_NO_JIT, data.get(), nullptr);
        if (result == PCRE2_ERROR_NOMATCH)
            return std::nullopt;
        if (result < 0)
            return std::vector<PCRE2_SIZE> {};
        auto const* offsets = pcre2_get_ovector_pointer(data.get());
        return std::vector<PCRE2_SIZE>(offsets, offsets + 2 * pcre2_get_ovector_count(data.get()));
    }

    std::string_view group(std::string_view subject, std::vector<PCRE2_SIZE> const& offsets, std::size_t index)
    {
        if (offsets[2 * index] == PCRE2_UNSET)
            return {};
        return subject.substr(offsets[2 * index], offsets[2 * index + 1] - offsets[2 * index]);
    }

    std::vector<std::string_view> words(std::string_view text)
    {
        std::vector<std::string_view> result;
        std::size_t start = std::string_view::npos;
        std::size_t offset = 0;
        while (offset < text.size()) {
            std::size_t const at = offset;
            bool const space = utf8::is_white_space(utf8::next(text, offset));
            if (space && start != std::string_view::npos) {
                result.push_back(text.substr(start, at - start));
                start = std::string_view::npos;
            } else if (!space && start == std::string_view::npos) {
                start = at;
            }
        }
        if (start != std::string_view::npos)
            result.push_back(text.substr(start));
        return result;
    }

    bool wide_target(std::string_view word)
    {
        static constexpr std::array<std::string_view, 21> TARGETS
            = { "*", ".", "~", "/*", "..", "~/*", "/usr", "/etc", "/bin", "/var", "/opt", "$home", "/home", "/sbin",
                  "/users", "${home}", "$home/*", "/system", "/library", "/private", "/applications" };
        while (!word.empty() && (word.front() == '\'' || word.front() == '"'))
            word.remove_prefix(1);
        while (!word.empty() && (word.back() == '\'' || word.back() == '"'))
            word.remove_suffix(1);
        while (!word.empty() && word.back() == '/')
            word.remove_suffix(1);
        if (word.empty())
            return true;
        std::string lowered(word);
        for (auto& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return std::ranges::find(TARGETS, lowered) != TARGETS.end();
    }

    // One segment read with `code`: true, false, or none when the engine gave up.
    std::optional<bool> segment_wide(pcre2_code const* code, std::string_view segment)
    {
        auto const found = search(code, segment);
        if (!found)
            return false;
        if (found->empty())
            return std::nullopt;
        bool const recursive = std::ranges::any_of(words(group(segment, *found, 1)), [](std::string_view word) {
            return word == "--recursive" || (!word.starts_with("--") && word.find_first_of("rR") != word.npos);
        });
        return recursive && std::ranges::any_of(words(group(segment, *found, 2)), wide_target);
    }

}

std::optional<bool> original_rule_matches(std::size_t index, std::string_view command)
{
    static std::vector<Code> const codes = [] {
        std::vector<Code> built;
        for (auto const* text : ORIGINAL_RULES)
            built.push_back(compile(std::string("(?i)") + text));
        return built;
    }();
    auto const found = search(codes.at(index).get(), command);
    if (!found)
        return false;
    if (found->empty())
        return std::nullopt;
    return true;
}

bool escaped_rm_call(std::string_view command)
{
    static Code const code = compile(R"re((?i)[/\\]rm\s)re");
    auto const found = search(code.get(), command);
    return found && !found->empty();
}

std::optional<bool> original_wide_delete(std::string_view command, bool escaped_forms)
{
    static Code const plain = compile(ORIGINAL_RM);
    static Code const escaped = compile(ESCAPED_RM);
    bool gave_up = false;
    std::size_t start = 0;
    while (start <= command.size()) {
        auto const end = std::min(command.find_first_of("\n&;|", start), command.size());
        auto const segment = command.substr(start, end - start);
        for (auto const* code : { plain.get(), escaped_forms ? escaped.get() : nullptr }) {
            if (!code)
                continue;
            auto const wide = segment_wide(code, segment);
            if (!wide)
                gave_up = true;
            else if (*wide)
                return true;
        }
        start = end + 1;
    }
    if (gave_up)
        return std::nullopt;
    return false;
}

}
