// Measures how fast DXF files are read: plot_read_bench [-n REPEATS] [--tokens-only | --streamed] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/reader.h"
#include "dxf/tokenizer.h"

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

// Reads the whole drawing; with streamed, its entities are handed on as they are read (as the converter
// reads, and readers with callbacks do); with tokensOnly it is just split into groups (the parsing cost
// without building the drawing).
std::size_t entityCount(const plot::dxf::Drawing& drawing) {
    std::size_t entities = drawing.entities.size();
    for (const auto& [name, block] : drawing.blocks) {
        entities += block.entities.size();
    }
    return entities;
}

// Counts the entities handed to it and lets them go, as a reader with callbacks does.
class CountingStream : public plot::dxf::EntityStream {
  public:
    bool take(plot::dxf::Entity&) override {
        ++count;
        return true;
    }
    std::size_t count = 0;
};

std::size_t readOnce(const std::string& content, bool tokensOnly, bool streamed) {
    if (streamed) {
        plot::dxf::Drawing drawing;
        CountingStream stream;
        plot::dxf::readDrawing(drawing, content, {}, stream);
        return stream.count + entityCount(drawing);
    }
    if (tokensOnly) {
        plot::dxf::Tokenizer tokenizer(content);
        plot::dxf::Token token;
        std::size_t groups = 0;
        while (tokenizer.next(token)) {
            ++groups;
        }
        return groups;
    }
    return entityCount(plot::dxf::readDrawing(content));
}

int benchmark(const char* path, int repeats, bool tokensOnly, bool streamed) {
    std::string content;
    if (!readFile(path, content)) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return 1;
    }
    std::size_t items = 0;
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            items = readOnce(content, tokensOnly, streamed);
        } catch (const plot::dxf::ReadError& error) {
            std::fprintf(stderr, "%s: %s\n", path, error.what());
            return 1;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    const double megabytes = static_cast<double>(content.size()) / 1e6;
    std::printf("%-44s %7.2f MB %8zu %s  best of %d: %8.1f ms %8.1f MB/s\n", path, megabytes, items,
                tokensOnly ? "groups  " : "entities", repeats, best * 1e3, megabytes / best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    bool tokensOnly = false;
    bool streamed = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-n" && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (std::string(argv[i]) == "--tokens-only") {
            tokensOnly = true;
        } else if (std::string(argv[i]) == "--streamed") {
            streamed = true;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: plot_read_bench [-n REPEATS] [--tokens-only | --streamed] FILE...\n");
        return 2;
    }
    int status = 0;
    for (const char* file : files) {
        status |= benchmark(file, repeats, tokensOnly, streamed);
    }
    return status;
}
