#include "fonts/locator.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "fonts/hershey.h"
#include "fonts/sfnt.h"
#include "fonts/shx.h"
#include "fonts/truetype.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace plot::fonts {
namespace {

namespace fs = std::filesystem;

// Folders are listed once; a runaway tree (a link loop, a huge share) stops being listed here.
constexpr std::size_t kMaxListedFiles = 20'000;
constexpr char32_t kProbeIdeograph = 0x4E2D;  // 中

// CJK families in the order we prefer them: what Chinese Windows has, then common Linux fonts.
constexpr std::array<std::string_view, 14> kCjkFamilies = {"SimSun",
                                                           "NSimSun",
                                                           "Microsoft YaHei",
                                                           "SimHei",
                                                           "FangSong",
                                                           "KaiTi",
                                                           "Noto Sans CJK SC",
                                                           "Noto Serif CJK SC",
                                                           "Source Han Sans SC",
                                                           "WenQuanYi Micro Hei",
                                                           "WenQuanYi Zen Hei",
                                                           "AR PL UMing CN",
                                                           "Droid Sans Fallback",
                                                           "Microsoft JhengHei"};

std::string baseName(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool hasExtension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot + 1 < name.size();
}

bool isTrueTypeName(const std::string& lower) {
    return lower.ends_with(".ttf") || lower.ends_with(".ttc") || lower.ends_with(".otf");
}

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& file,
                                                  std::uintmax_t limit,
                                                  std::string& error) {
    std::error_code code;
    const std::uintmax_t size = fs::file_size(file, code);
    if (code || !fs::is_regular_file(file, code)) {
        error = "not a readable file";
        return std::nullopt;
    }
    if (size > limit) {
        error = sfnt::concat("larger than ", limit >> 20, " MB");
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = "cannot be read";
        return std::nullopt;
    }
    return bytes;
}

// ---- family names without reading whole files: the table directory and the name table only ----

bool readAt(std::ifstream& in, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out) {
    out.resize(size);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)));
}

// Family and full names of one face whose table directory starts at `offset`.
void faceFamilies(std::ifstream& in, std::uint64_t offset, std::vector<std::string>& out) {
    std::vector<std::uint8_t> header;
    if (!readAt(in, offset, 12, header)) {
        return;
    }
    const std::uint32_t tables = std::min<std::uint32_t>(sfnt::u16(header, 4), 256);
    std::vector<std::uint8_t> directory;
    if (!readAt(in, offset + 12, tables * 16u, directory)) {
        return;
    }
    for (std::uint32_t t = 0; t < tables; ++t) {
        const std::size_t entry = t * 16u;
        if (sfnt::u32(directory, entry) != 0x6E616D65) {  // 'name'
            continue;
        }
        const std::uint32_t length = std::min<std::uint32_t>(sfnt::u32(directory, entry + 12), 1u << 20);
        std::vector<std::uint8_t> name;
        if (length < 6 || !readAt(in, sfnt::u32(directory, entry + 8), length, name)) {
            return;
        }
        out = sfnt::namesInTable(name);
        return;
    }
}

// Every face's family names, lower-cased: (face index, name).
std::vector<std::pair<int, std::string>> familiesInFile(const fs::path& file) {
    std::vector<std::pair<int, std::string>> found;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> header;
    if (!in || !readAt(in, 0, 12, header)) {
        return found;
    }
    std::vector<std::uint64_t> faces{0};
    if (sfnt::u32(header, 0) == 0x74746366) {  // 'ttcf'
        const std::uint32_t count = std::min<std::uint32_t>(sfnt::u32(header, 8), 64);
        std::vector<std::uint8_t> offsets;
        if (!readAt(in, 12, count * 4u, offsets)) {
            return found;
        }
        faces.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            faces.push_back(sfnt::u32(offsets, i * 4u));
        }
    }
    for (std::size_t face = 0; face < faces.size(); ++face) {
        std::vector<std::string> names;
        faceFamilies(in, faces[face], names);
        for (const std::string& name : names) {
            found.emplace_back(static_cast<int>(face), asciiLower(name));
        }
    }
    return found;
}

#ifdef _WIN32

std::wstring wide(const std::string& utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    }
    return out;
}

struct DeviceContext {
    HDC handle = CreateCompatibleDC(nullptr);
    ~DeviceContext() {
        if (handle) {
            DeleteDC(handle);
        }
    }
};

struct GdiFont {
    HFONT handle;
    ~GdiFont() {
        if (handle) {
            DeleteObject(handle);
        }
    }
};

struct Selection {
    HDC dc;
    HGDIOBJ previous;
    Selection(HDC context, HGDIOBJ object) : dc(context), previous(SelectObject(context, object)) {}
    ~Selection() { SelectObject(dc, previous); }
};

// The data of an installed family as the system holds it (a whole collection when it is one).
std::optional<std::vector<std::uint8_t>> installedFontData(const std::string& family) {
    const std::wstring name = wide(family);
    if (name.empty() || name.size() >= LF_FACESIZE) {
        return std::nullopt;
    }
    DeviceContext dc;
    LOGFONTW request{};
    request.lfHeight = -100;
    request.lfCharSet = DEFAULT_CHARSET;
    std::copy(name.begin(), name.end(), request.lfFaceName);
    GdiFont font{CreateFontIndirectW(&request)};
    if (!dc.handle || !font.handle) {
        return std::nullopt;
    }
    Selection selection(dc.handle, font.handle);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc.handle, LF_FACESIZE, face);
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, face, -1, name.c_str(), -1) != CSTR_EQUAL) {
        return std::nullopt;  // the system would substitute another family
    }
    constexpr DWORD kCollection = 0x66637474;  // 'ttcf' as GetFontData takes it
    DWORD table = kCollection;
    DWORD size = GetFontData(dc.handle, table, 0, nullptr, 0);
    if (size == GDI_ERROR) {
        table = 0;
        size = GetFontData(dc.handle, table, 0, nullptr, 0);
    }
    if (size == GDI_ERROR || size == 0 || size > kMaxFontFileBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(size);
    if (GetFontData(dc.handle, table, 0, data.data(), size) != size) {
        return std::nullopt;
    }
    return data;
}

#endif

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

FontLocator::FontLocator(FontFolders folders, CharacterEncoder singleByte, CharacterEncoder doubleByte)
    : folders_(std::move(folders)),
      singleByte_(std::move(singleByte)),
      doubleByte_(std::move(doubleByte)),
      strokeFont_(std::make_unique<StrokeFont>()) {}

FontLocator::~FontLocator() = default;

void FontLocator::problem(const std::string& font, const std::string& why) {
    problems_.emplace(font, why);
}

const std::map<std::string, fs::path>& FontLocator::listing(const fs::path& folder, bool recursive) {
    auto [listing, added] = listings_.try_emplace(folder);
    if (!added) {
        return listing->second;
    }
    std::map<std::string, fs::path>& files = listing->second;  // clang 14 lambdas cannot capture bindings
    std::error_code code;
    std::size_t seen = 0;
    const auto add = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) {
            files.emplace(asciiLower(entry.path().filename().string()), entry.path());
        }
    };
    if (recursive) {
        const auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(folder, options, code), end;
             !code && it != end && seen < kMaxListedFiles; it.increment(code), ++seen) {
            add(*it);
        }
    } else {
        for (fs::directory_iterator it(folder, code), end; !code && it != end && seen < kMaxListedFiles;
             it.increment(code), ++seen) {
            add(*it);
        }
    }
    return listing->second;
}

std::optional<fs::path> FontLocator::findFile(const std::vector<fs::path>& folders,
                                              const std::string& name,
                                              bool recursive) {
    const std::string wanted = asciiLower(name);
    for (const fs::path& folder : folders) {
        const auto& files = listing(folder, recursive);
        if (auto it = files.find(wanted); it != files.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> FontLocator::findTrueType(const std::string& name) {
    if (std::optional<fs::path> path = findFile(folders_.trueType, name, false)) {
        return path;
    }
    return findFile(folders_.systemTrueType, name, true);
}

GlyphSource* FontLocator::shx(const std::string& name) {
    std::string file = baseName(name);
    if (file.empty()) {
        return nullptr;
    }
    if (!hasExtension(file)) {
        file += ".shx";
    }
    const std::string key = "shx:" + asciiLower(file);
    if (auto it = sources_.find(key); it != sources_.end()) {
        return it->second.get();
    }
    std::unique_ptr<GlyphSource>& source = sources_[key];
    const std::optional<fs::path> path = findFile(folders_.shx, file, false);
    if (!path) {
        problem(file, "not found");
        return nullptr;
    }
    std::string error;
    std::optional<std::vector<std::uint8_t>> bytes = readFile(*path, kMaxShxFileBytes, error);
    std::optional<ShxFont> font = bytes ? ShxFont::parse(std::move(*bytes), error) : std::nullopt;
    if (!font) {
        problem(file, error);
        return nullptr;
    }
    const CharacterEncoder& encoder = font->kind() == ShxKind::BigFont ? doubleByte_ : singleByte_;
    source = std::make_unique<ShxGlyphSource>(std::move(*font), encoder, path->filename().string());
    return source.get();
}

std::shared_ptr<const FontFile> FontLocator::loadTrueType(const fs::path& file, const std::string& label) {
    if (auto it = files_.find(file); it != files_.end()) {
        return it->second;
    }
    std::string error;
    std::shared_ptr<const FontFile> font = FontFile::read(file, error);
    if (!font) {
        problem(label, error);
    }
    files_.emplace(file, font);
    return font;
}

GlyphSource* FontLocator::trueTypeFace(std::shared_ptr<const FontFile> file,
                                       int face,
                                       const std::string& key) {
    if (auto it = sources_.find(key); it != sources_.end()) {
        return it->second.get();
    }
    std::unique_ptr<GlyphSource>& source = sources_[key];
    if (file) {
        std::string error;
        const std::string label = file->name();
        source = TrueTypeSource::open(std::move(file), face, error);
        if (!source) {
            problem(label, error);
        }
    }
    return source.get();
}

GlyphSource* FontLocator::trueTypeAt(const fs::path& path, int face, const std::string& label) {
    return trueTypeFace(loadTrueType(path, label), face,
                        "face:" + path.string() + ":" + std::to_string(face));
}

GlyphSource* FontLocator::trueTypeFile(const std::string& name) {
    const std::string file = baseName(name);
    const std::string key = "file:" + asciiLower(file);
    if (auto it = lookups_.find(key); it != lookups_.end()) {
        return it->second;
    }
    GlyphSource* source = nullptr;
    if (const std::optional<fs::path> path = file.empty() ? std::nullopt : findTrueType(file)) {
        source = trueTypeAt(*path, 0, file);
    } else if (!file.empty()) {
        problem(file, "not found");
    }
    lookups_.emplace(key, source);
    return source;
}

void FontLocator::indexFamilies() {
    families_.emplace();
    const auto index = [&](const std::vector<fs::path>& folders, bool recursive) {
        for (const fs::path& folder : folders) {
            for (const auto& [lower, path] : listing(folder, recursive)) {
                if (!isTrueTypeName(lower)) {
                    continue;
                }
                for (const auto& [face, family] : familiesInFile(path)) {
                    families_->try_emplace(family, Face{path, face});
                }
            }
        }
    };
    index(folders_.trueType, false);
#ifdef _WIN32
    if (folders_.askSystem) {
        return;  // the system has already answered for the families in its own font folders
    }
#endif
    index(folders_.systemTrueType, true);
}

GlyphSource* FontLocator::familyFromFolders(const std::string& family) {
    if (!families_) {
        indexFamilies();
    }
    const auto it = families_->find(asciiLower(family));
    if (it == families_->end()) {
        return nullptr;
    }
    return trueTypeAt(it->second.file, it->second.index, family);
}

GlyphSource* FontLocator::familyFromSystem([[maybe_unused]] const std::string& family) {
#ifdef _WIN32
    std::optional<std::vector<std::uint8_t>> data =
        folders_.askSystem ? installedFontData(family) : std::nullopt;
    if (!data) {
        return nullptr;
    }
    std::string error;
    std::shared_ptr<const FontFile> file = FontFile::fromBytes(std::move(*data), family, error);
    if (!file) {
        problem(family, error);
        return nullptr;
    }
    int face = 0;
    for (int i = 0; i < file->faceCount(); ++i) {
        for (const std::string& name : file->familyNames(i)) {
            if (asciiLower(name) == asciiLower(family)) {
                face = i;
                i = file->faceCount();
                break;
            }
        }
    }
    return trueTypeFace(std::move(file), face, "system:" + asciiLower(family));
#else
    return nullptr;
#endif
}

GlyphSource* FontLocator::trueTypeFamily(const std::string& family, bool reportMissing) {
    const std::string key = "family:" + asciiLower(family);
    if (auto it = lookups_.find(key); it != lookups_.end()) {
        return it->second;
    }
    GlyphSource* source = family.empty() ? nullptr : familyFromSystem(family);
    if (source == nullptr && !family.empty()) {
        source = familyFromFolders(family);
    }
    if (source == nullptr && reportMissing && !family.empty()) {
        problem(family, "not installed");
    }
    lookups_.emplace(key, source);  // the source itself is owned under its face's key
    return source;
}

GlyphSource* FontLocator::installedCjk() {
    if (!installedCjkChecked_) {
        installedCjkChecked_ = true;
        for (std::string_view family : kCjkFamilies) {
            GlyphSource* source = trueTypeFamily(std::string(family), false);
            if (source != nullptr && source->glyph(kProbeIdeograph) != nullptr) {
                installedCjk_ = source;
                break;
            }
        }
    }
    return installedCjk_;
}

GlyphSource* FontLocator::shippedCjk() {
    const std::size_t before = problems_.size();
    GlyphSource* source = trueTypeFile(std::string(kFallbackCjkFile));
    if (problems_.size() != before) {
        problems_.erase(std::string(kFallbackCjkFile));  // said in the missing-character warning instead
    }
    return source;
}

GlyphSource& FontLocator::strokeFont() {
    return *strokeFont_;
}

}  // namespace plot::fonts
