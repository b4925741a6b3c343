// Start-up benchmark: Tarvo AI to the first paint of its start page against a
// bare WebKitGTK window to the first paint of a static page, each in a fresh
// desktop session, several rounds in one run. A page has painted once its
// mark's violet tile is on the screen, inside the web view: the menu bar
// above it paints earlier and counts for nothing. Prints the median times,
// the resident memory of all processes of each (the WebKit helpers included)
// and the two ratios. Goals: first paint at most 1.05, memory at most 1.02.
//
//   build/bench/startup/startup_benchmark [rounds]

#include "e2e/session.h"
#include "e2e/x11.h"
#include "support/process_tree.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tarvo::e2e;

namespace {

struct Sample {
    double first_paint_ms { 0 };
    double resident_mib { 0 };
};

// Pixels of the product mark's violet tile (from #b07cff at the top to
// #5b2ee6 at the bottom), which both pages show in the middle of the web
// view. Neither the menu bar nor a blank view has any.
bool is_mark_violet(unsigned long pixel)
{
    int const r = (pixel >> 16) & 0xFF;
    int const g = (pixel >> 8) & 0xFF;
    int const b = pixel & 0xFF;
    return b >= 200 && r >= 80 && r <= 190 && g >= 30 && g <= 140 && b - g >= 90;
}

// Whether the page has painted its mark: most of the 72 x 72 tile (less its
// rounded corners and the white drawing on it) is on the screen.
bool shows_mark(Display* display, XWindowId window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    int violet = 0;
    for (int y = 0; y < attributes.height; y += 2) {
        for (int x = 0; x < attributes.width; x += 2)
            violet += is_mark_violet(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    // Every fourth pixel is looked at: 500 of them stand for some 2000 of the tile's 5184.
    return violet >= 500;
}

Sample measure(std::string const& executable, std::string const& title)
{
    Session session;
    // A closed port: the start page paints, then shows its offline text.
    session.set("TARVO_AI_URL", "http://127.0.0.1:9/");
    XDisplay x(session.display());
    Display* pixels = XOpenDisplay(session.display().c_str());
    if (!pixels) {
        std::fprintf(stderr, "no X display %s\n", session.display().c_str());
        std::exit(1);
    }
    auto const start = std::chrono::steady_clock::now();
    auto program = session.start(executable);

    Sample sample;
    for (;;) {
        if (auto window = x.visible_window(title); window && shows_mark(pixels, *window))
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            std::fprintf(stderr, "%s never painted:\n%s\n", title.c_str(), session.stderr_text().c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sample.first_paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Let the page settle before the memory is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sample.resident_mib = tarvo::bench::resident_mib(program->pid());
    XCloseDisplay(pixels);
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    int const rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<double> program_paint, program_memory, bare_paint, bare_memory;
    for (int round = 0; round < rounds; ++round) {
        auto const program = measure(TARVO_PROGRAM, "Tarvo AI");
        auto const bare = measure(BARE_WEBKIT, "Bare WebKitGTK");
        program_paint.push_back(program.first_paint_ms);
        program_memory.push_back(program.resident_mib);
        bare_paint.push_back(bare.first_paint_ms);
        bare_memory.push_back(bare.resident_mib);
    }
    double const paint_ratio = median(program_paint) / median(bare_paint);
    double const memory_ratio = median(program_memory) / median(bare_memory);
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf(
        "Tarvo AI start page: first paint %.0f ms, resident %.1f MiB\n", median(program_paint), median(program_memory));
    std::printf(
        "bare WebKitGTK page: first paint %.0f ms, resident %.1f MiB\n", median(bare_paint), median(bare_memory));
    std::printf("ratio first paint: %.2f (goal <= 1.05)\n", paint_ratio);
    std::printf("ratio memory: %.2f (goal <= 1.02)\n", memory_ratio);
}
