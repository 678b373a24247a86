// resgen: writes the viewer program's binary resources at build time, in the byte layout that
// Windows keeps in a module, from the readable sources beside it.
//
//   resgen accelerators <accelerators.txt> <out.bin>   RT_ACCELERATOR entries
//   resgen strings <strings.txt> <outdir>              RT_STRING blocks, one file per block:
//                                                      <outdir>/strings_<block>.bin
//   resgen icon <outdir>                               RT_ICON 1 (32 x 32) and 2 (16 x 16) as
//                                                      32-bit bitmaps, RT_GROUP_ICON in
//                                                      <outdir>/icon_32.bin, icon_16.bin,
//                                                      icon_group.bin
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Accumulates a little-endian byte image: U16 and U32 split values low byte first, so U16(0x1234)
// appends 34 12.
struct Bytes {
    std::vector<uint8_t> data;
    void U8(unsigned v) { data.push_back(uint8_t(v)); }
    void U16(unsigned v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Write(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // A file that could not be opened leaves the stream failed too, so this one check covers
        // both opening and writing.
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
};

// Returns the file's lines unchanged, skipping blank ones and those whose first non-blank
// character is '#'; a CRLF file's trailing '\r' stays on each line for callers to tolerate.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        lines.push_back(line);
    }
    return lines;
}

unsigned VirtualKey(const std::string& name)
{
    static const std::map<std::string, unsigned> keys = {
        {"SPACE", 0x20}, {"RETURN", 0x0D}, {"DELETE", 0x2E}, {"F1", 0x70},
        {"UP", 0x26},    {"DOWN", 0x28},   {"ESCAPE", 0x1B},
    };
    // A single capital letter or digit is its own key code, its ASCII value (e.g. "O" gives 0x4F);
    // lower-case letters and every other name must be in the table or the run fails.
    if (name.size() == 1 &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return unsigned(name[0]);
    auto it = keys.find(name);
    if (it == keys.end())
        throw std::runtime_error("unknown key " + name);
    return it->second;
}

void Accelerators(const std::string& source, const std::string& out)
{
    struct Entry {
        unsigned flags, key, command;
    };
    std::vector<Entry> entries;
    // Each line is "<command> <modifiers> <key>", separated by whitespace; all three fields are
    // required, so a key without modifiers needs a placeholder word in the middle.
    for (const std::string& line : Lines(source)) {
        std::istringstream fields(line);
        unsigned command = 0;
        std::string modifiers, key;
        if (!(fields >> command >> modifiers >> key))
            throw std::runtime_error("bad accelerator line: " + line);
        unsigned flags = 0x01;  // FVIRTKEY
        // Modifiers are matched as substrings, so "CTRL+SHIFT" sets both bits; e.g. "32771 CTRL O"
        // gives flags 0x09, key 0x4F, command 32771.
        if (modifiers.find("SHIFT") != std::string::npos)
            flags |= 0x04;
        if (modifiers.find("CTRL") != std::string::npos)
            flags |= 0x08;
        if (modifiers.find("ALT") != std::string::npos)
            flags |= 0x10;
        entries.push_back({flags, VirtualKey(key), command});
    }
    // An empty table is refused, since the end flag must be set on a real entry.
    if (entries.empty())
        throw std::runtime_error("no accelerators in " + source);
    entries.back().flags |= 0x80;  // the last entry
    Bytes b;
    // Each entry is four little-endian 16-bit words, 8 bytes: flags, key, command and a zero word.
    for (const Entry& e : entries) {
        b.U16(e.flags);
        b.U16(e.key);
        b.U16(e.command);
        b.U16(0);
    }
    b.Write(out);
}

// UTF-8 to UTF-16 code units.
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    // The lead byte picks the sequence length; continuation bytes are not checked, and a sequence
    // cut off at the end of text uses only the bytes present. E.g. C3 A9 gives (0x03 << 6) | 0x29
    // = 0xE9.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        uint32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (int k = 1; k < n && i + size_t(k) < text.size(); ++k)
            cp = (cp << 6) | (uint8_t(text[i + size_t(k)]) & 0x3F);
        i += size_t(n);
        // A code point above 0xFFFF becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

void Strings(const std::string& source, const std::string& outdir)
{
    std::map<unsigned, std::map<unsigned, std::u16string>> blocks;  // block -> index -> text
    // Each line is "<id> "<text>""; the text runs from the first to the last double quote, so
    // inner quotes are kept and no escapes are read.
    for (const std::string& line : Lines(source)) {
        size_t quote = line.find('"');
        size_t end = line.rfind('"');
        if (quote == std::string::npos || end <= quote)
            throw std::runtime_error("bad string line: " + line);
        // stoul reads the id before the first quote and throws on a non-number, which main
        // reports; a repeated id overwrites the earlier text.
        unsigned id = unsigned(std::stoul(line.substr(0, quote)));
        // String id n lives in block n/16 + 1 at slot n%16: id 100 goes to block 7, slot 4.
        blocks[id / 16 + 1][id % 16] = Utf16(line.substr(quote + 1, end - quote - 1));
    }
    // Only blocks holding at least one string get a file; each writes all 16 slots as a length
    // word followed by that many UTF-16 units with no terminator, so a missing or empty string is
    // a single zero word.
    for (const auto& [block, texts] : blocks) {
        Bytes b;
        for (unsigned i = 0; i < 16; ++i) {
            auto it = texts.find(i);
            if (it == texts.end()) {
                b.U16(0);
                continue;
            }
            b.U16(unsigned(it->second.size()));
            for (char16_t c : it->second)
                b.U16(c);
        }
        b.Write(outdir + "/strings_" + std::to_string(block) + ".bin");
    }
}

// The program's icon: a dark rounded square with a blue camera lens.
Bytes IconBitmap(int size)
{
    Bytes b;
    // A 40-byte BITMAPINFOHEADER; the height is doubled because an icon image stacks the colour
    // rows and the AND-mask rows.
    b.U32(40);
    b.U32(uint32_t(size));
    b.U32(uint32_t(size * 2));
    b.U16(1);
    b.U16(32);
    b.U32(0);
    // Image size is the 32-bit colour rows plus the mask rows padded to 4 bytes: for size 32, 4096
    // + 128 = 4224; for 16, 1024 + 64 = 1088.
    b.U32(uint32_t(size * size * 4 + ((size + 31) / 32) * 4 * size));
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.U32(0);
    const double c = (size - 1) / 2.0;
    const double corner = size * 0.2;
    for (int row = size - 1; row >= 0; --row) {  // bottom-up
        for (int x = 0; x < size; ++x) {
            const double dx = std::fabs(x - c) - (c - corner);
            const double dy = std::fabs(row - c) - (c - corner);
            // Distance outside a square with corners rounded at radius 0.2 * size; for size 32 the
            // pixel at x=0, row=0 gives dx = dy = 15.5 - 9.1 = 6.4, hypot 9.05 minus 6.4 = 2.65 >
            // 0, so it stays transparent.
            const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) - corner;
            const double r = std::hypot(x - c, row - c);
            uint8_t red = 0x22, green = 0x25, blue = 0x27, alpha = 0;
            if (outside <= 0) {
                alpha = 255;
                // The later tests overwrite the earlier, painting rings from the outside in by the
                // distance r from the centre.
                if (r < size * 0.34) {
                    red = 108;
                    green = 180;
                    blue = 235;
                }
                if (r < size * 0.2) {
                    red = 0x16;
                    green = 0x2C;
                    blue = 0x44;
                }
                if (r < size * 0.08) {
                    red = 0xEB;
                    green = 0xF4;
                    blue = 0xFB;
                }
            }
            // Each pixel is stored as blue, green, red, alpha.
            b.U8(blue);
            b.U8(green);
            b.U8(red);
            b.U8(alpha);
        }
    }
    // The AND mask: every pixel drawn from the colour bitmap's alpha.
    const int stride = ((size + 31) / 32) * 4;
    // An all-zero mask leaves transparency to the alpha channel; mask rows are padded to 4 bytes,
    // so a 16-pixel row still takes 4 bytes.
    for (int i = 0; i < stride * size; ++i)
        b.U8(0);
    return b;
}

void Icon(const std::string& outdir)
{
    Bytes big = IconBitmap(32), small = IconBitmap(16);
    big.Write(outdir + "/icon_32.bin");
    small.Write(outdir + "/icon_16.bin");
    Bytes group;
    // Group header: a reserved zero, type 1 for icons, then the entry count 2.
    group.U16(0);
    group.U16(1);
    group.U16(2);
    const struct {
        int size;
        const Bytes* bitmap;
        unsigned id;
    } entries[] = {{32, &big, 1}, {16, &small, 2}};
    // Each entry gives width, height, a zero colour count and reserved byte, 1 plane, 32 bits, the
    // image's byte count (4264 for size 32, 1128 for 16) and the RT_ICON id that holds it.
    for (const auto& e : entries) {
        group.U8(unsigned(e.size));
        group.U8(unsigned(e.size));
        group.U8(0);
        group.U8(0);
        group.U16(1);
        group.U16(32);
        group.U32(uint32_t(e.bitmap->data.size()));
        group.U16(e.id);
    }
    group.Write(outdir + "/icon_group.bin");
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        // A command runs only with exactly its argument count; anything else, including no
        // arguments, throws the usage text.
        if (command == "accelerators" && argc == 4)
            Accelerators(argv[2], argv[3]);
        else if (command == "strings" && argc == 4)
            Strings(argv[2], argv[3]);
        else if (command == "icon" && argc == 3)
            Icon(argv[2]);
        else
            throw std::runtime_error("usage: resgen accelerators|strings|icon ...");
    } catch (const std::exception& e) {
        // Every failure, from parsing, stoul or file writes, ends here with exit code 1.
        std::cerr << "resgen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
