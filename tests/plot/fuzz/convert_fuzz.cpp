// libFuzzer entry point: any bytes through the whole in-memory conversion (read -> resolve -> flatten
// -> plot), as the plot program runs it. A refusal (ReadError, LimitError) is a fine answer; a crash, a
// sanitizer report, a hang, a plot coordinate outside the plotter's range or a warning that would
// reach the terminal with control characters in it is a fault.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/console.h"
#include "cli/convert.h"

namespace {

// The program's checks with smaller budgets, so a drawing reaches them in milliseconds.
plot::cli::ConvertOptions fuzzOptions(bool autosize) {
    plot::cli::ConvertOptions options;
    options.autosize = autosize;
    options.fonts.systemFonts = false;  // the built-in font: every run alike, and no font files read
    options.expansion.maxItems = 100'000;
    options.expansion.maxVisits = 1'000'000;
    options.expansion.maxVertices = 2'000'000;
    options.maxPoints = 2'000'000;
    options.maxTextPoints = 2'000'000;
    options.maxHatchTests = 5'000'000;
    return options;
}

// Every PU and PD coordinate is an integer within the plotter's range.
bool coordinatesInRange(std::string_view hpgl) {
    for (std::size_t start = 0; start < hpgl.size();) {
        const std::size_t end = hpgl.find('\n', start);
        const std::string_view line = hpgl.substr(start, end - start);
        start = end == std::string_view::npos ? hpgl.size() : end + 1;
        if (!line.starts_with("PU") && !line.starts_with("PD")) {
            continue;
        }
        const char* cursor = line.data() + 2;
        const char* last = line.data() + line.size() - 1;  // the ';'
        while (cursor < last) {
            long long value = 0;
            const auto [next, error] = std::from_chars(cursor, last, value);
            if (error != std::errc{} || value < -plot::hpgl::kMaxPlotterUnit ||
                value > plot::hpgl::kMaxPlotterUnit) {
                return false;
            }
            cursor = next < last && *next == ',' ? next + 1 : next;
            if (next == cursor && next != last) {
                return false;
            }
        }
    }
    return true;
}

bool printableOnly(const plot::Warnings& warnings) {
    for (const auto& [kind, count] : warnings) {
        for (const char c : plot::cli::printable(kind)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view dxf(reinterpret_cast<const char*>(data), size);
    try {
        const plot::cli::ConvertResult result = plot::cli::convert(dxf, fuzzOptions(size % 2 == 0));
        if (!coordinatesInRange(result.hpgl) || !printableOnly(result.warnings)) {
            std::abort();
        }
    } catch (const plot::dxf::ReadError&) {
    } catch (const plot::LimitError&) {
    }
    return 0;
}
