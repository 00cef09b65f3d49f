// INI files as Windows reads and writes them: "[section]" lines and "key=value" lines, names
// compared without ASCII case, blanks around names and values trimmed, a value in matching
// quotes taken without them. A file is Shift-JIS or UTF-8 (with or without a byte-order mark); a
// UTF-8 file is read as Shift-JIS and written back in UTF-8, so the rest of it stays as it was.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host.h"

#include "platform/host/host_ini.h"

namespace {

typedef unsigned char uchar;

bool IsSjisLead(uchar c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const uint8_t* p, size_t n, bool* nonAscii) {
    *nonAscii = false;
    size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        *nonAscii = true;
        size_t extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

struct RawFile {
    bool bom = false;   // UTF-8 with a byte-order mark
    bool utf8 = false;  // UTF-8 text (converted for reading)
    std::string text;   // the bytes after the byte-order mark
};

void DetectEncoding(const std::vector<uint8_t>& data, RawFile* file) {
    size_t skip = 0;
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        file->bom = true;
        file->utf8 = true;
        skip = 3;
    }
    file->text.assign(reinterpret_cast<const char*>(data.data()) + skip, data.size() - skip);
    if (!file->bom) {
        bool nonAscii = false;
        file->utf8 = IsValidUtf8(data.data(), data.size(), &nonAscii) && nonAscii;
    }
}

// One line, classified. `sjis` makes the scan for ']' pass over Shift-JIS trail bytes.
struct IniLine {
    enum Kind { OTHER, SECTION, KEY } kind = OTHER;
    std::string name;
    std::string value;  // trimmed, a pair of matching quotes taken off
    std::string raw;    // everything after the '=' up to the line end
};

std::string Trim(const char* p, size_t n) {
    size_t a = 0;
    while (a < n && IsBlank(p[a])) ++a;
    while (n > a && IsBlank(p[n - 1])) --n;
    return std::string(p + a, n - a);
}

IniLine Classify(const char* p, size_t n, bool sjis) {
    IniLine line;
    std::string t = Trim(p, n);
    if (t.empty()) return line;
    if (t[0] == '[') {
        size_t close = std::string::npos;
        for (size_t i = 1; i < t.size();) {
            if (sjis && IsSjisLead(uchar(t[i])) && i + 1 < t.size()) {
                i += 2;
                continue;
            }
            if (t[i] == ']') close = i;
            ++i;
        }
        if (close == std::string::npos) return line;
        line.kind = IniLine::SECTION;
        line.name = Trim(t.data() + 1, close - 1);
        return line;
    }
    // '=' is neither a Shift-JIS trail byte nor part of a UTF-8 sequence.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return line;
    line.kind = IniLine::KEY;
    line.name = Trim(t.data(), eq);
    const char* after = static_cast<const char*>(std::memchr(p, '=', n)) + 1;
    line.raw.assign(after, size_t(p + n - after));
    line.value = Trim(t.data() + eq + 1, t.size() - eq - 1);
    size_t vn = line.value.size();
    if (vn >= 2 && (line.value[0] == '"' || line.value[0] == '\'') &&
        line.value[vn - 1] == line.value[0])
        line.value = line.value.substr(1, vn - 2);
    return line;
}

// ASCII case folded; in Shift-JIS text a trail byte compares exactly.
bool NamesEqual(const std::string& a, const char* b, bool sjis, bool exact = false) {
    size_t n = a.size();
    if (std::strlen(b) != n) return false;
    if (exact) return a == b;
    for (size_t i = 0; i < n; ++i) {
        uchar ca = uchar(a[i]);
        uchar cb = uchar(b[i]);
        if (sjis && IsSjisLead(ca) && i + 1 < n) {
            if (ca != cb || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (ca >= 'A' && ca <= 'Z') ca = uchar(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = uchar(cb + 32);
        if (ca != cb) return false;
    }
    return true;
}

// Lines of a text, each with its line end: CR LF, a lone LF or a lone CR.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        } else {
            end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool EndsLine(char c) { return c == '\n' || c == '\r'; }

size_t ContentLength(const std::string& line) {
    size_t n = line.size();
    if (n > 0 && line[n - 1] == '\n') --n;
    if (n > 0 && line[n - 1] == '\r') --n;
    return n;
}

IniLine ClassifyLine(const std::string& line, bool sjis) {
    return Classify(line.data(), ContentLength(line), sjis);
}

// The line of a key in the first section of that name. False when absent.
bool FindLine(const std::string& text, const char* section, const char* key, bool exact,
              IniLine* found) {
    if (!section || !key) return false;
    bool inSection = false;
    for (const std::string& lineText : SplitLines(text)) {
        IniLine line = ClassifyLine(lineText, true);
        if (line.kind == IniLine::SECTION) {
            if (inSection) return false;  // only the first section of the name counts
            inSection = NamesEqual(line.name, section, true, exact);
        } else if (inSection && line.kind == IniLine::KEY &&
                   NamesEqual(line.name, key, true, exact)) {
            *found = std::move(line);
            return true;
        }
    }
    return false;
}

// The trimmed value of a key. False when absent.
bool FindValue(const char* section, const char* key, const char* path, std::string* value) {
    if (!path) return false;
    std::string text;
    if (host_ini::LoadText(path, &text) != host_ini::LOAD_OK) return false;
    IniLine line;
    if (!FindLine(text, section, key, false, &line)) return false;
    *value = std::move(line.value);
    return true;
}

// The file's bytes as engine text.
std::string EngineText(const std::vector<uint8_t>& data);

}  // namespace

namespace host_ini {

LoadResult LoadText(const char* path, std::string* text) {
    int kind = HostPathKind(path);
    if (kind == 0) return LOAD_MISSING;
    std::vector<uint8_t> data;
    if (kind != 1 || !HostFileReadAll(path, &data)) return LOAD_UNREADABLE;
    *text = EngineText(data);
    return LOAD_OK;
}

bool SectionValues(const std::string& text, const char* section,
                   std::vector<std::pair<std::string, std::string>>* values) {
    values->clear();
    bool inSection = false;
    bool found = false;
    for (const std::string& lineText : SplitLines(text)) {
        IniLine line = ClassifyLine(lineText, true);
        if (line.kind == IniLine::SECTION) {
            if (inSection) break;  // only the first section of the name counts
            inSection = NamesEqual(line.name, section, true);
            found = found || inSection;
        } else if (inSection && line.kind == IniLine::KEY) {
            values->emplace_back(std::move(line.name),
                                 std::move(line.value));
        }
    }
    return found;
}

bool NameEquals(const std::string& a, const char* b) { return NamesEqual(a, b, true); }

}  // namespace host_ini

namespace {

std::string EngineText(const std::vector<uint8_t>& data) {
    RawFile file;
    DetectEncoding(data, &file);
    if (!file.utf8) return std::move(file.text);
    std::string text;
    HostUtf8ToSjis(file.text, &text);
    return text;
}

}  // namespace

bool HostIniFindValue(const void* data, size_t size, const char* section, const char* key,
                      std::string* value, int flags) {
    if (!value || (!data && size > 0)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    std::string text = EngineText(std::vector<uint8_t>(bytes, bytes + size));
    IniLine line;
    if (!FindLine(text, section, key, (flags & HOST_INI_CASE_SENSITIVE) != 0, &line)) return false;
    *value = (flags & HOST_INI_RAW_VALUE) ? std::move(line.raw) : std::move(line.value);
    return true;
}

uint32_t HostGetPrivateProfileInt(const char* section, const char* key, int32_t def,
                                  const char* path) {
    std::string value;
    if (!FindValue(section, key, path, &value) || value.empty()) return uint32_t(def);
    size_t i = 0;
    bool negative = false;
    if (value[0] == '+' || value[0] == '-') {
        negative = value[0] == '-';
        i = 1;
    }
    uint32_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        number = number * 10u + uint32_t(value[i] - '0');
    return negative ? 0u - number : number;
}

uint32_t HostGetPrivateProfileString(const char* section, const char* key, const char* def,
                                     char* out, uint32_t size, const char* path) {
    if (!out || size == 0) return 0;
    std::string value;
    if (!FindValue(section, key, path, &value)) {
        const char* d = def ? def : "";
        size_t n = std::strlen(d);
        while (n > 0 && (d[n - 1] == ' ' || d[n - 1] == '\t')) --n;  // as Windows does
        value.assign(d, n);
    }
    return HostCopyCut(out, size, value);
}

bool HostWritePrivateProfileString(const char* section, const char* key, const char* value,
                                   const char* path) {
    if (!section || !path) return false;
    int kind = HostPathKind(path);
    if (kind == 2) return false;
    std::vector<uint8_t> data;
    if (kind == 1 && !HostFileReadAll(path, &data)) return false;
    RawFile file;
    DetectEncoding(data, &file);
    const bool sjis = !file.utf8;
    auto native = [&](const char* s) {
        return sjis ? std::string(s) : HostSjisToUtf8(s, std::strlen(s));
    };
    const std::string nSection = native(section);
    const std::string nKey = key ? native(key) : std::string();
    const std::string nValue = value ? native(value) : std::string();

    std::vector<std::string> lines = SplitLines(file.text);
    std::string eol = "\r\n";
    if (!lines.empty() && lines[0].back() == '\n' &&
        (lines[0].size() < 2 || lines[0][lines[0].size() - 2] != '\r'))
        eol = "\n";
    if (!lines.empty() && lines[0].back() == '\r') eol = "\r";
    auto terminate = [&](size_t i) {
        if (i < lines.size() && !EndsLine(lines[i].back())) lines[i] += eol;
    };

    size_t begin = lines.size();  // the section's header line
    size_t end = lines.size();    // the next header, or the end
    for (size_t i = 0; i < lines.size(); ++i) {
        IniLine line = ClassifyLine(lines[i], sjis);
        if (line.kind != IniLine::SECTION) continue;
        if (begin == lines.size()) {
            if (NamesEqual(line.name, nSection.c_str(), sjis)) begin = i;
        } else {
            end = i;
            break;
        }
    }

    if (begin == lines.size()) {
        if (!key || !value) return true;  // nothing to delete
        if (!lines.empty()) terminate(lines.size() - 1);
        lines.push_back("[" + nSection + "]" + eol);
        lines.push_back(nKey + "=" + nValue + eol);
    } else if (!key) {
        lines.erase(lines.begin() + long(begin), lines.begin() + long(end));
    } else {
        size_t found = end;
        size_t last = begin;  // last line of the section that is not blank
        for (size_t i = begin + 1; i < end; ++i) {
            IniLine line = ClassifyLine(lines[i], sjis);
            if (line.kind == IniLine::KEY && found == end &&
                NamesEqual(line.name, nKey.c_str(), sjis))
                found = i;
            if (!Trim(lines[i].data(), ContentLength(lines[i])).empty()) last = i;
        }
        if (found != end) {
            if (!value) {
                lines.erase(lines.begin() + long(found));
            } else {
                // The key keeps the spelling it has in the file.
                std::string name = ClassifyLine(lines[found], sjis).name;
                std::string ending = lines[found].substr(ContentLength(lines[found]));
                lines[found] = name + "=" + nValue + ending;
            }
        } else if (value) {
            terminate(last);
            lines.insert(lines.begin() + long(last) + 1, nKey + "=" + nValue + eol);
        }
    }

    std::string out = file.bom ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : lines) out += line;
    return HostFileWriteAll(path, out.data(), out.size());
}

// Copies at most size - 1 bytes, cut before a two-byte character that does not fit.
uint32_t HostCopyCut(char* out, uint32_t size, const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t n = (IsSjisLead(uchar(text[i])) && i + 1 < text.size()) ? 2 : 1;
        if (i + n > size_t(size) - 1) break;
        i += n;
    }
    std::memcpy(out, text.data(), i);
    out[i] = 0;
    return uint32_t(i);
}

