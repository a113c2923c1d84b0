// plot_bench [--threads N] FILE...: conversion time per stage (processor seconds), throughput, peak memory,
// the pen-up travel saved by path ordering and the pen lifts saved by joining runs that meet. A command for
// scripts/bench-plot, not a test. The budgets are lifted so that
// drawings of hundreds of megabytes can be measured; the plot is written, as plot writes it, to a temporary
// file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cli/convert.h"
#include "cli/files.h"
#include "parallel/worker.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double peakMemoryMb() {
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
#else
    return 0.0;
#endif
}

// Resident memory now (Linux), to tell what a stage holds from what an earlier one peaked at.
double residentMemoryMb() {
#ifdef __linux__
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        unsigned long resident = 0;
        const int read = std::fscanf(statm, "%lu %lu", &pages, &resident);
        std::fclose(statm);
        if (read == 2) {
            return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
        }
    }
#endif
    return 0.0;
}

// Processor seconds of the process (user and system): on a busy machine they say more than wall time.
double processorSeconds() {
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#else
    return 0.0;
#endif
}

// Processor seconds of each stage, in the order they end, and the wall time of them all.
class StageTimes {
  public:
    void done() {
        const double now = processorSeconds();
        seconds_.push_back(now - last_);
        walls_.push_back(wallSeconds() - (walls_.empty() ? 0.0 : wallAtLast_));
        wallAtLast_ = wallSeconds();
        peaks_.push_back(peakMemoryMb());
        residents_.push_back(residentMemoryMb());
        last_ = now;
    }
    const std::vector<double>& seconds() const { return seconds_; }
    const std::vector<double>& walls() const { return walls_; }          // wall seconds of each stage
    const std::vector<double>& peaks() const { return peaks_; }          // peak memory when each stage ended
    const std::vector<double>& residents() const { return residents_; }  // and resident then
    double wallSeconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  private:
    Clock::time_point start_ = Clock::now();
    double last_ = processorSeconds();
    std::vector<double> seconds_;
    std::vector<double> walls_;
    double wallAtLast_ = 0.0;
    std::vector<double> peaks_;
    std::vector<double> residents_;
};

constexpr std::size_t kSlack = 1 << 20;

constexpr const char* kStages[] = {"read", "parse", "resolve", "extents", "flatten", "write", "save"};

void liftBudgets(plot::cli::ConvertOptions& options) {
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max() / 4;
    options.expansion.maxItems = kNoLimit;
    options.expansion.maxVisits = kNoLimit;
    options.expansion.maxVertices = kNoLimit;
    options.maxPoints = kNoLimit / 8;
    options.maxTextPoints = kNoLimit;
    options.maxHatchTests = kNoLimit;
}

void bench(const std::string& name, unsigned threads) {
    const std::filesystem::path path = plot::cli::pathFromUtf8(name);
    StageTimes times;
    plot::cli::InputBytes content(path, std::numeric_limits<std::uintmax_t>::max());
    times.done();
    const double mb = static_cast<double>(content.bytes().size()) / (1024.0 * 1024.0);
    plot::cli::ConvertOptions options;
    options.autosize = true;
    options.threads = threads;
    options.fonts.drawingFolder = path.parent_path();
    liftBudgets(options);
    options.stageDone = [&](std::string_view) { times.done(); };
    const std::filesystem::path output = std::filesystem::temp_directory_path() / "plot-bench-output.plt";
    plot::cli::OutputFile file(output);
    // As the plot command does: what is read is given back as reading goes on; model space is resolved
    // as it is read, where the drawing allows (the parse column then holds that resolving too).
    const plot::cli::ConvertResult result = plot::cli::convert(
        content.bytes(), options,
        [&](std::size_t done, std::size_t) { content.doneUpTo(done - std::min(done, kSlack)); },
        [&](std::string_view piece) { file.write(piece); });
    content.close();
    file.commit();
    times.done();
    std::filesystem::remove(output);

    const double wall = times.wallSeconds();
    double total = 0.0;
    for (double seconds : times.seconds()) {
        total += seconds;
    }
    const auto& stats = result.stats;
    const double before = stats.travelInDrawingOrder / 40000.0;  // plotter units -> metres on paper
    const double after = stats.travelOrdered / 40000.0;
    const double peak = peakMemoryMb();
    const std::string base = name.substr(name.find_last_of("/\\") + 1);
    std::printf("%-36s %7.1f", base.c_str(), mb);
    for (double seconds : times.seconds()) {
        std::printf(" %7.2f", seconds);
    }
    const double read = times.seconds()[0] + times.seconds()[1];
    // Pen lifts: pen-up moves written, and as many again where a run now continues without one.
    const std::size_t liftsUnjoined = stats.pen.lifts + stats.pen.joins;
    // With two threads, processor seconds add up both: end to end is the file over the wall time.
    const double endToEnd = threads > 1 ? wall : total;
    std::printf(" %7.2f %7.2f %8.1f %8.1f %7.0f %6.2f %8zu %8.1f %8.1f %9zu %9zu %8.1f %9zu %6zu\n", total,
                wall, mb / read, mb / endToEnd, peak, peak / mb, stats.paths, before, after, liftsUnjoined,
                stats.pen.lifts, stats.pen.penDownLength / 40000.0, result.charactersDrawn,
                result.charactersReplaced);
    if (threads > 1) {
        std::printf("%-44s", "  (wall s of each stage, 2 threads)");
        for (double seconds : times.walls()) {
            std::printf(" %7.2f", seconds);
        }
        std::printf("\n");
    }
    std::printf("%-44s", "  (peak MB as each stage ends)");
    for (double stagePeak : times.peaks()) {
        std::printf(" %7.0f", stagePeak);
    }
    std::printf("\n");
    std::printf("%-44s", "  (resident MB as each stage ends)");
    for (double resident : times.residents()) {
        std::printf(" %7.0f", resident);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plot_bench [--threads N] FILE.dxf...\n");
        return 2;
    }
    if (std::string(argv[1]) == "--header") {
        std::printf("%-36s %7s", "file", "MB");
        for (const char* stage : kStages) {
            std::printf(" %7s", stage);
        }
        std::printf(" %7s %7s %8s %8s %7s %6s %8s %8s %8s %9s %9s %8s %9s %6s\n", "total", "wall", "rd MB/s",
                    "all MB/s", "peak MB", "peak/x", "paths", "travel m", "ordered", "unjoined", "lifts",
                    "down m", "chars", "as ?");
        return 0;
    }
    // As the plot command runs: on two threads where there is a second processor.
    unsigned threads = std::min(plot::parallel::processorCount(), 2u);
    int first = 1;
    if (argc > 3 && std::string(argv[1]) == "--threads") {
        threads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
        first = 3;
    }
    try {
        for (int i = first; i < argc; ++i) {
            bench(argv[i], threads);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plot_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
