// The self-update facility against the tools that do the same jobs, in one
// run on one package of about 200 MiB: the application folder of this build
// as `cmake --install` lays it out (or the folder given), its files repeated
// to the size, so that both sides inflate what a release holds:
//  - verifying it: minisign::verify (with the decoding of key and signature,
//    as the updater does) against `minisign -V` (goal: at most 1.1×);
//  - unpacking it: unpack_application against `tar -xzf` into a fresh
//    folder (goal: at most 1.2×);
//  - downloading it from an HTTPS stand-in of the update service with
//    Updater::check and download, in a child process forked before anything
//    else, whose peak resident memory growth is set against the package's
//    size. The package is held in memory by design, so about 1× is expected;
//    near 2× or more means a copy too many.
// Times are wall times, the best of a few runs of each.
//
//   build/bench/updates/update_benchmark [MiB [application folder]]

#include "big_package.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "updates/endpoint.h"
#include "updates/install.h"
#include "updates/minisign.h"
#include "updates/signing_key.h"
#include "updates/unpack.h"
#include "updates/update_service.h"
#include "updates/updater.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sodium.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double MIB = 1024.0 * 1024.0;
constexpr double VERIFY_GOAL = 1.1;
constexpr double UNPACK_GOAL = 1.2;
constexpr int VERIFY_ROUNDS = 5;
constexpr int UNPACK_ROUNDS = 3;
constexpr char CURRENT_VERSION[] = "0.1.0-build.11";
constexpr char OFFERED_VERSION[] = "0.2.0";

[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

double milliseconds_of(std::function<void()> const& job)
{
    auto const start = Clock::now();
    job();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

char const* verdict(double ratio, double goal) { return ratio <= goal ? "met" : "NOT MET"; }

// A figure in KiB from /proc/self/status, e.g. "VmRSS" or "VmHWM".
long status_kib(std::string const& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":"))
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

std::string decode_base64(std::string const& text)
{
    std::string bytes(text.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        fail("not Base64: " + text);
    bytes.resize(length);
    return bytes;
}

void write_whole(fs::path const& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("could not write " + file.string());
}

std::string read_whole(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// The downloader runs in a process of its own, started before the stand-in's
// threads and the package exist, so that its memory holds only what the
// download needs. It reads the service's address, the authority to trust
// and the public key, one a line, and answers "ok <VmRSS before> <VmHWM
// after> <bytes> <ms>" or "error <message>".
struct DownloadChild {
    pid_t pid { -1 };
    int request { -1 };
    int answer { -1 };
};

std::string download_in_child(std::string const& request)
{
    std::istringstream lines(request);
    std::string base, ca_file, public_key;
    if (!std::getline(lines, base) || !std::getline(lines, ca_file) || !std::getline(lines, public_key))
        return "error no request";
    setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
    auto endpoint = updates::endpoint_from(base, updates::BUILD_NUMBER);
    if (endpoint.is_error())
        return "error " + endpoint.error().message;
    auto updater = updates::Updater::create({
        .endpoints = { endpoint.value() },
        .public_key = public_key,
        .require_signed_version = true,
        .current_version = CURRENT_VERSION,
        .comparator = updates::version_differs,
        .executable = "/opt/tarvo/lib/tarvo-ai/bin/tarvo-ai",
    });
    if (updater.is_error())
        return "error " + updater.error().message;
    auto release = updater.value().check();
    if (release.is_error())
        return "error " + release.error().message;
    if (!release.value())
        return "error no update was offered";
    long const before = status_kib("VmRSS");
    auto const start = Clock::now();
    auto package = updater.value().download(*release.value());
    double const ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    long const peak = status_kib("VmHWM");
    if (package.is_error())
        return "error " + package.error().message;
    return fmt::format("ok {} {} {} {}", before, peak, package.value().size(), ms);
}

DownloadChild start_download_child()
{
    int request[2], answer[2];
    if (pipe(request) != 0 || pipe(answer) != 0)
        fail("pipe failed");
    pid_t const pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        close(request[1]);
        close(answer[0]);
        auto const asked = read_whole(request[0]);
        // A parent that gave up sends nothing.
        if (asked.empty())
            _exit(0);
        auto const result = download_in_child(asked);
        ssize_t const written = write(answer[1], result.data(), result.size());
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(request[0]);
    close(answer[1]);
    return { pid, request[1], answer[0] };
}

// The bytes of the regular files below `folder`, to see that an unpack wrote
// everything.
std::uint64_t file_bytes(fs::path const& folder)
{
    std::uint64_t total = 0;
    for (auto const& each : fs::recursive_directory_iterator(folder)) {
        if (each.is_regular_file() && !each.is_symlink())
            total += each.file_size();
    }
    return total;
}

struct Pair {
    std::vector<double> ours;
    std::vector<double> floor;

    double best_ours() const { return *std::min_element(ours.begin(), ours.end()); }
    double best_floor() const { return *std::min_element(floor.begin(), floor.end()); }
};

void print_pair(char const* ours, char const* floor, Pair const& times, double goal)
{
    double const ratio = times.best_ours() / times.best_floor();
    std::printf("  %-28s %10.1f ms\n", ours, times.best_ours());
    std::printf("  %-28s %10.1f ms\n", floor, times.best_floor());
    std::printf("  ratio %.2f (goal: at most %.1f) %s\n", ratio, goal, verdict(ratio, goal));
}

}

int main(int argc, char** argv)
{
    // Nothing may wait in the buffer when the child is forked.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto const child = start_download_child();
    long const mib = argc > 1 ? std::max(1L, std::atol(argv[1])) : 200;

    testing::TempDir work;
    // The build's own application folder as it is installed, unless one is given.
    fs::path application = work / "installed/lib/tarvo-ai";
    if (argc > 2)
        application = argv[2];
    else if (!testing::run_program(
                 { "cmake", "--install", TARVO_BUILD_DIR, "--prefix", (work / "installed").string() }))
        fail("cmake --install of the build failed");
    auto const package_file = work / "tarvo-ai.tar.gz";
    bench::PackageFigures figures;
    double const made_ms = milliseconds_of([&] {
        figures = bench::write_big_package(package_file, application, static_cast<std::uint64_t>(mib) * 1024 * 1024);
    });
    std::string const package_text = testing::read_file(package_file);
    std::vector<std::uint8_t> const package(package_text.begin(), package_text.end());
    std::printf("package: %.1f MiB compressed, %.1f MiB in %d entries (made in %.1f s)\n", package.size() / MIB,
        figures.unpacked_bytes / MIB, figures.entries, made_ms / 1000);
    std::printf("  from %s: %d files, %.1f MiB, then %d copies of them\n", application.c_str(), figures.folder_files,
        figures.folder_bytes / MIB, figures.copies);

    testing::SigningKey key;
    auto const signature = key.sign(package_text, fmt::format("timestamp:1\tversion:{}", OFFERED_VERSION));
    auto const public_file = work / "key.pub";
    auto const signature_file = work / "tarvo-ai.tar.gz.minisig";
    write_whole(public_file, decode_base64(key.public_key()));
    write_whole(signature_file, decode_base64(signature));

    // Verifying, alternating the two.
    Pair verifying;
    for (int round = 0; round < VERIFY_ROUNDS; ++round) {
        verifying.ours.push_back(milliseconds_of([&] {
            auto const public_key = updates::minisign::PublicKey::decode(key.public_key());
            auto const decoded = updates::minisign::Signature::decode(signature);
            if (public_key.is_error() || decoded.is_error())
                fail("the key or signature did not decode");
            if (auto verified = updates::minisign::verify(public_key.value(), decoded.value(), package);
                verified.is_error())
                fail("minisign::verify: " + verified.error().message);
        }));
        verifying.floor.push_back(milliseconds_of([&] {
            if (!testing::run_program({ "minisign", "-V", "-p", public_file.string(), "-m", package_file.string(), "-x",
                    signature_file.string() }))
                fail("minisign -V refused the package");
        }));
    }
    std::printf("verify, best of %d:\n", VERIFY_ROUNDS);
    print_pair("minisign::verify", "minisign -V", verifying, VERIFY_GOAL);

    // Unpacking into a fresh folder each time; the removal is not timed.
    Pair unpacking;
    for (int round = 0; round < UNPACK_ROUNDS; ++round) {
        auto const ours = work / fmt::format("ours-{}", round);
        unpacking.ours.push_back(milliseconds_of([&] {
            if (auto unpacked = updates::unpack_application(package, ours); unpacked.is_error())
                fail("unpack_application: " + unpacked.error().message);
        }));
        if (testing::read_file(ours / "tarvo-ai" / updates::MARKER_FILE) != updates::MARKER_TEXT
            || file_bytes(ours) != figures.unpacked_bytes)
            fail("unpack_application left the folder short");
        fs::remove_all(ours);

        auto const theirs = work / fmt::format("tar-{}", round);
        fs::create_directory(theirs);
        unpacking.floor.push_back(milliseconds_of([&] {
            if (!testing::run_program({ "tar", "-xzf", package_file.string(), "-C", theirs.string() }))
                fail("tar -xzf failed");
        }));
        if (file_bytes(theirs) != figures.unpacked_bytes)
            fail("tar -xzf left the folder short");
        fs::remove_all(theirs);
    }
    std::printf("unpack, best of %d:\n", UNPACK_ROUNDS);
    print_pair("unpack_application", "tar -xzf", unpacking, UNPACK_GOAL);

    // Downloading, in the child.
    testing::UpdateService service;
    service.serve_package(package_text);
    service.answer(200, testing::UpdateService::manifest(OFFERED_VERSION, service.package_url(), signature).dump());
    auto const request
        = fmt::format("{}\n{}\n{}\n", service.base(), testing::HttpsStandIn::ca_file(), key.public_key());
    if (write(child.request, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        fail("the downloader could not be asked");
    close(child.request);
    auto const answer = read_whole(child.answer);
    int status = 0;
    rusage usage {};
    wait4(child.pid, &status, 0, &usage);
    if (!answer.starts_with("ok "))
        fail("the download failed: " + answer);
    long before_kib = 0, peak_kib = 0;
    size_t bytes = 0;
    double download_ms = 0;
    std::istringstream(answer.substr(3)) >> before_kib >> peak_kib >> bytes >> download_ms;
    if (bytes != package.size())
        fail(fmt::format("the download brought {} bytes, not {}", bytes, package.size()));
    double const growth = (peak_kib - before_kib) * 1024.0;
    // What the stand-in can serve, for scale: the curl tool, when there is
    // one, fetching the same package.
    double const curl_ms = milliseconds_of([&] {
        if (!testing::run_program({ "curl", "-sS", "--fail", "--cacert", testing::HttpsStandIn::ca_file(), "-o",
                "/dev/null", service.package_url() }))
            std::printf("  (curl could not fetch the package)\n");
    });
    std::printf("download from the HTTPS stand-in (Updater::download, in a child process):\n");
    std::printf("  %-28s %10.1f MiB\n", "package", package.size() / MIB);
    std::printf("  %-28s %10.1f MiB\n", "peak resident growth", growth / MIB);
    std::printf("  %-28s %10.1f MiB\n", "the child's whole peak", usage.ru_maxrss / 1024.0);
    std::printf("  ratio %.2f (no goal: about 1 is expected, as the package is held in memory; near 2 or more "
                "means a copy too many)\n",
        growth / static_cast<double>(package.size()));
    std::printf("  %-28s %10.1f ms\n", "download and verify", download_ms);
    std::printf("  %-28s %10.1f ms (for scale, no goal)\n", "curl -o /dev/null", curl_ms);
}
