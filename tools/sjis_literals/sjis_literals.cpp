// sjis_literals IN OUT: copies a C++ source, writing every non-ASCII character of a plain
// narrow string or character literal as octal escapes of its code page 932 bytes.
//
// The engine's texts are Shift-JIS, and its sources hold them readable, in UTF-8. g++ turns them
// into Shift-JIS bytes itself (-fexec-charset=CP932); clang cannot, so a clang build compiles
// the copies this tool makes. Escapes, and not the raw bytes, because a Shift-JIS trail byte can
// be 0x5C, the backslash, which would end or change the literal. Comments, u8/u/U/L literals and
// code stay as they are; a raw string is split around its non-ASCII runs.
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool IsIdent(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier just before position `at` of the text written so far.
std::string PrefixBefore(const std::string& out) {
    size_t i = out.size();
    while (i > 0 && IsIdent(out[i - 1])) --i;
    return out.substr(i);
}

bool ToCp932(const std::string& utf8, std::string* out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string buffer(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    bool ok = iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    buffer.resize(buffer.size() - dstLeft);
    *out = buffer;
    return ok;
}

std::string Octal(const std::string& bytes) {
    std::string out;
    char esc[8];
    for (unsigned char b : bytes) {
        std::snprintf(esc, sizeof esc, "\\%03o", b);
        out += esc;
    }
    return out;
}

// The length of the run of non-ASCII bytes at text[i].
size_t NonAsciiRun(const std::string& text, size_t i) {
    size_t j = i;
    while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0x80)) ++j;
    return j - i;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sjis_literals IN OUT\n");
        return 2;
    }
    std::ifstream inFile(argv[1], std::ios::binary);
    if (!inFile) {
        std::fprintf(stderr, "sjis_literals: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(inFile)), std::istreambuf_iterator<char>());
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    int line = 1;
    auto convert = [&](const std::string& run, std::string* escaped) {
        std::string bytes;
        if (!ToCp932(run, &bytes)) {
            std::fprintf(stderr, "%s:%d: text that code page 932 cannot hold\n", argv[1], line);
            return false;
        }
        *escaped = Octal(bytes);
        return true;
    };
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {  // line comment
            size_t end = text.find('\n', i);
            if (end == std::string::npos) end = text.size();
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {  // block comment
            size_t end = text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : end + 2;
            for (size_t k = i; k < end; ++k) line += text[k] == '\n';
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        if (c != '"' && c != '\'') {
            out.push_back(c);
            ++i;
            continue;
        }
        // A literal: its prefix tells whether it is a plain narrow one.
        std::string prefix = PrefixBefore(out);
        bool raw = c == '"' && !prefix.empty() && prefix.back() == 'R' &&
                   (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" ||
                    prefix == "LR");
        bool encoded = prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L" ||
                       (raw && prefix != "R");
        if (raw) {
            size_t open = text.find('(', i);
            if (open == std::string::npos) break;
            std::string delimiter = ")" + text.substr(i + 1, open - i - 1) + "\"";
            size_t close = text.find(delimiter, open);
            if (close == std::string::npos) close = text.size();
            std::string head = text.substr(i, open - i + 1);  // "delim(
            std::string body = text.substr(open + 1, close - open - 1);
            for (char b : body) line += b == '\n';
            out += head;
            if (encoded) {
                out += body;
            } else {
                for (size_t k = 0; k < body.size();) {
                    size_t run = NonAsciiRun(body, k);
                    if (run == 0) {
                        out.push_back(body[k++]);
                        continue;
                    }
                    std::string escaped;
                    if (!convert(body.substr(k, run), &escaped)) return 1;
                    // Close the raw string, put the escaped piece, open it again.
                    out += delimiter + " \"" + escaped + "\" R" + head;
                    k += run;
                }
            }
            out += delimiter;
            i = close + delimiter.size();
            continue;
        }
        char quote = c;
        out.push_back(quote);
        ++i;
        while (i < text.size() && text[i] != quote && text[i] != '\n') {
            if (text[i] == '\\' && i + 1 < text.size()) {
                out.append(text, i, 2);
                i += 2;
                continue;
            }
            size_t run = NonAsciiRun(text, i);
            if (run == 0 || encoded) {
                out.append(text, i, run ? run : 1);
                i += run ? run : 1;
                continue;
            }
            std::string escaped;
            if (!convert(text.substr(i, run), &escaped)) return 1;
            out += escaped;
            i += run;
        }
        if (i < text.size() && text[i] == quote) {
            out.push_back(quote);
            ++i;
        }
    }
    std::ofstream outFile(argv[2], std::ios::binary);
    outFile << out;
    if (!outFile) {
        std::fprintf(stderr, "sjis_literals: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
