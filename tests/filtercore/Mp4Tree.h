// MP4 files as a tree of boxes, for tests that rewrite a recording's index: parse a file's
// bytes into boxes (containers hold children, the others their bytes), change them, write them
// back with every size recomputed.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mp4tree {

inline std::string ReadBytes(const std::string& native)
{
    std::ifstream in(native, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A box tree over a file's bytes, for rewriting: containers hold children, the rest bytes.
struct Node {
    std::string type;
    std::string payload;  // for leaves
    std::vector<Node> children;
    bool container = false;
    bool largeSize = false;
};

inline bool IsContainer(const std::string& type)
{
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
           type == "edts" || type == "moof" || type == "traf";
}

inline uint64_t Be(const std::string& s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

inline std::string PutBe(uint64_t v, int bytes)
{
    std::string s(size_t(bytes), '\0');
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        s[size_t(i)] = char(v & 0xFF);
    return s;
}

inline std::vector<Node> Parse(const std::string& s)
{
    std::vector<Node> nodes;
    size_t at = 0;
    while (s.size() - at >= 8) {
        uint64_t size = Be(s, at, 4);
        size_t header = 8;
        if (size == 1) {
            size = Be(s, at + 8, 8);
            header = 16;
        }
        Node node;
        node.type = s.substr(at + 4, 4);
        const std::string payload = s.substr(at + header, size_t(size) - header);
        node.container = IsContainer(node.type);
        if (node.container)
            node.children = Parse(payload);
        else
            node.payload = payload;
        nodes.push_back(node);
        at += size_t(size);
    }
    return nodes;
}

inline std::string Write(const std::vector<Node>& nodes)
{
    std::string out;
    for (const Node& node : nodes) {
        const std::string payload = node.container ? Write(node.children) : node.payload;
        if (node.largeSize)
            out += PutBe(1, 4) + node.type + PutBe(payload.size() + 16, 8);
        else
            out += PutBe(payload.size() + 8, 4) + node.type;
        out += payload;
    }
    return out;
}

inline Node* Find(std::vector<Node>& nodes, const std::string& type)
{
    for (Node& node : nodes)
        if (node.type == type)
            return &node;
    return nullptr;
}

// The first track of a parsed moov whose media handler is `handler` ("vide", "soun", "sbtl").
inline Node* Track(Node& moov, const std::string& handler)
{
    for (Node& trak : moov.children) {
        if (trak.type != "trak")
            continue;
        Node* mdia = Find(trak.children, "mdia");
        Node* hdlr = mdia ? Find(mdia->children, "hdlr") : nullptr;
        if (hdlr && hdlr->payload.substr(8, 4) == handler)
            return &trak;
    }
    return nullptr;
}

// A table of that track's sample table box ("stsz", "stco", ...).
inline Node* Table(Node& moov, const std::string& handler, const std::string& type)
{
    Node* trak = Track(moov, handler);
    Node* mdia = trak ? Find(trak->children, "mdia") : nullptr;
    Node* minf = mdia ? Find(mdia->children, "minf") : nullptr;
    Node* stbl = minf ? Find(minf->children, "stbl") : nullptr;
    return stbl ? Find(stbl->children, type) : nullptr;
}

// A file of the given bytes in the temporary folder, removed with this object.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& bytes)
        : m_path((std::filesystem::temp_directory_path() /
                  ("kv-mp4tree-" + std::to_string(getpid()) + ".mp4"))
                     .string())
    {
        std::ofstream(m_path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~ScratchFile() { std::filesystem::remove(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace mp4tree
