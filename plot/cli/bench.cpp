// plot_bench FILE...: read and conversion throughput, peak memory, the pen-up travel saved by path
// ordering and the pen lifts saved by joining runs that meet. A command for scripts/bench-plot, not a test.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "cli/convert.h"
#include "cli/files.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakMemoryMb() {
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
#else
    return 0.0;
#endif
}

void bench(const std::string& name) {
    std::string content = plot::cli::readWholeFile(plot::cli::pathFromUtf8(name));
    const double mb = static_cast<double>(content.size()) / (1024.0 * 1024.0);

    auto start = Clock::now();
    plot::dxf::Drawing drawing = plot::dxf::readDrawing(content);
    const double readSeconds = secondsSince(start);
    std::string().swap(content);  // as the plot command does: the text goes once read

    plot::cli::ConvertOptions options;
    options.autosize = true;
    options.fonts.drawingFolder = plot::cli::pathFromUtf8(name).parent_path();
    start = Clock::now();
    const plot::cli::ConvertResult result = plot::cli::convertDrawing(std::move(drawing), options);
    const double plotSeconds = secondsSince(start);

    const auto& stats = result.stats;
    const double before = stats.travelInDrawingOrder / 40000.0;  // plotter units -> metres on paper
    const double after = stats.travelOrdered / 40000.0;
    const std::string base = name.substr(name.find_last_of("/\\") + 1);
    // Pen lifts: pen-up moves written, and as many again where a run now continues without one.
    const std::size_t liftsUnjoined = stats.pen.lifts + stats.pen.joins;
    std::printf("%-44s %8.1f %9.1f %9.1f %8.0f %9zu %8.1f %8.1f %6.1f%% %9zu %9zu %8.1f %9zu %6zu\n",
                base.c_str(), mb, mb / readSeconds, mb / (readSeconds + plotSeconds), peakMemoryMb(),
                stats.paths, before, after, before > 0.0 ? 100.0 * (before - after) / before : 0.0,
                liftsUnjoined, stats.pen.lifts, stats.pen.penDownLength / 40000.0, result.charactersDrawn,
                result.charactersReplaced);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plot_bench FILE.dxf...\n");
        return 2;
    }
    if (std::string(argv[1]) == "--header") {
        std::printf("%-44s %8s %9s %9s %8s %9s %8s %8s %7s %9s %9s %8s %9s %6s\n", "file", "MB", "read MB/s",
                    "conv MB/s", "peak MB", "paths", "travel m", "ordered", "saved", "unjoined", "lifts",
                    "down m", "chars", "as ?");
        return 0;
    }
    try {
        for (int i = 1; i < argc; ++i) {
            bench(argv[i]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plot_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
