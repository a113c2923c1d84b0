// Measures how fast DXF files are read: plot_read_bench FILE... [-n REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/reader.h"

namespace {

bool readFile(const char* path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = std::move(buffer).str();
    return true;
}

int benchmark(const char* path, int repeats) {
    std::string content;
    if (!readFile(path, content)) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return 1;
    }
    std::size_t entities = 0;
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            const plot::dxf::Drawing drawing = plot::dxf::readDrawing(content);
            entities = drawing.entities.size();
            for (const auto& [name, block] : drawing.blocks) {
                entities += block.entities.size();
            }
        } catch (const plot::dxf::ReadError& error) {
            std::fprintf(stderr, "%s: %s\n", path, error.what());
            return 1;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    const double megabytes = static_cast<double>(content.size()) / 1e6;
    std::printf("%-50s %8.2f MB %8zu entities  best of %d: %8.1f ms  %7.1f MB/s\n", path, megabytes, entities,
                repeats, best * 1e3, megabytes / best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-n" && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: plot_read_bench FILE... [-n REPEATS]\n");
        return 2;
    }
    int status = 0;
    for (const char* file : files) {
        status |= benchmark(file, repeats);
    }
    return status;
}
