// A forgiving reader of the few parts of HTML the browser uses.
#include "Html.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "../kernel/text.h"

namespace platform::browser {

namespace {

// The unsigned cast keeps bytes above 0x7F from reaching tolower as negative values. The output
// has the same length as the input, byte for byte.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// This is HTML's whitespace set; vertical tab is not part of it.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Appends the character a numeric reference names; a reference to NUL, to a surrogate or to
// anything above U+10FFFF stands for U+FFFD.
void AppendReferenced(std::string* out, unsigned long code)
{
    Utf8Encoding rules;
    rules.nulUnmappable = true;
    // Clamping before narrowing to uint32_t stops a huge reference from wrapping around into a
    // valid code point.
    AppendUtf8(uint32_t(std::min(code, 0x110000UL)), rules, out);
}

struct Tag {
    std::string name;  // lower case; starts with '/' for an end tag
    std::map<std::string, std::string> attributes;
};

// Reads the tag that starts at text[pos] == '<'; pos moves past its '>' (or to the end).
Tag ReadTag(std::string_view text, size_t* pos)
{
    Tag tag;
    // The name begins right after '<' and includes a leading '/', so "</Form>" reads as "/form".
    // It stops at the first character that is neither alphanumeric nor '-'.
    size_t i = *pos + 1;
    size_t start = i;
    if (i < text.size() && text[i] == '/')
        ++i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-'))
        ++i;
    tag.name = Lower(text.substr(start, i - start));
    // A '>' inside a quoted value does not end the tag, because the quoted branch jumps straight
    // to the closing quote.
    while (i < text.size() && text[i] != '>') {
        if (IsSpace(text[i]) || text[i] == '/') {
            ++i;
            continue;
        }
        size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' &&
               text[i] != '/')
            ++i;
        std::string name = Lower(text.substr(nameStart, i - nameStart));
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            // An unterminated quote runs the value to the end of the text.
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                char quote = text[i++];
                size_t end = text.find(quote, i);
                if (end == std::string_view::npos)
                    end = text.size();
                value = DecodeEntities(text.substr(i, end - i));
                i = std::min(end + 1, text.size());
            } else {
                size_t valueStart = i;
                // An unquoted value stops only at space or '>', so a '/' stays inside it, as in
                // src=a/b.js.
                while (i < text.size() && !IsSpace(text[i]) && text[i] != '>')
                    ++i;
                value = DecodeEntities(text.substr(valueStart, i - valueStart));
            }
        }
        // A stray character such as a leading '=' gives an empty name. It is skipped one character
        // at a time so the loop always advances.
        if (name.empty()) {
            ++i;
            continue;
        }
        // emplace keeps the first of duplicate attributes and ignores the rest.
        tag.attributes.emplace(name, value);
    }
    *pos = std::min(i + 1, text.size());
    return tag;
}

// A missing attribute and an empty one both read as "".
std::string Attribute(const Tag& tag, const char* name)
{
    auto found = tag.attributes.find(name);
    return found == tag.attributes.end() ? std::string() : found->second;
}

int Dimension(const Tag& tag, const char* name, int fallback)
{
    std::string text = Attribute(tag, name);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    // strtol takes leading digits, so "300px" gives 300. "abc" or "-5" gives the fallback, and
    // "20000" is capped to 8192.
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || value < 0)
        return fallback;
    return int(std::min(value, 8192L));
}

}  // namespace

std::string DecodeEntities(std::string_view text)
{
    static const std::pair<const char*, unsigned long> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        // A reference needs its ';' within 10 characters of the '&'. Otherwise the '&' is copied
        // literally.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += text[i++];
            continue;
        }
        std::string_view name = text.substr(i + 1, semicolon - i - 1);
        bool done = false;
        // "#65" is decimal and "#x41" is hex. A bare "#" or "#x" with no digits stays literal.
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            unsigned long code =
                digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // The all_of check rejects what strtoul alone would accept, such as "#+65" or "# 65".
            if (!digits.empty() && end && *end == 0 &&
                std::all_of(digits.begin(), digits.end(), [&](char c) {
                    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                               : std::isdigit(static_cast<unsigned char>(c)) != 0;
                })) {
                AppendReferenced(&out, code);
                done = true;
            }
        } else {
            // Entity names are case-sensitive, so "&AMP;" is left as text.
            for (auto& [entity, code] : named)
                if (name == entity) {
                    AppendReferenced(&out, code);
                    done = true;
                }
        }
        if (done)
            i = semicolon + 1;
        else
            out += text[i++];
    }
    return out;
}

HtmlPage ParseHtml(std::string_view text)
{
    HtmlPage page;
    HtmlForm* form = nullptr;
    // The lower-cased copy has the same offsets as `text`, so end tags can be found regardless of
    // case using positions valid in both.
    const std::string lowerText = Lower(text);
    size_t pos = 0;
    size_t linePos = 0;  // lines counted up to here
    int line = 1;
    while (pos < text.size()) {
        size_t open = text.find('<', pos);
        if (open == std::string_view::npos)
            break;
        if (text.compare(open, 4, "<!--") == 0) {
            size_t end = text.find("-->", open + 4);
            // An unterminated comment swallows the rest of the page.
            pos = end == std::string_view::npos ? text.size() : end + 3;
            continue;
        }
        // Doctypes and processing instructions are skipped up to the next '>'.
        if (open + 1 < text.size() && (text[open + 1] == '!' || text[open + 1] == '?')) {
            size_t end = text.find('>', open);
            pos = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        pos = open;
        Tag tag = ReadTag(text, &pos);
        // These elements' bodies are raw text up to "</name", with no tags read inside them. A
        // textarea's body is read and then discarded.
        if (tag.name == "script" || tag.name == "style" || tag.name == "title" ||
            tag.name == "textarea") {
            size_t end = lowerText.find("</" + tag.name, pos);
            std::string_view body =
                text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
            if (tag.name == "script") {
                std::string type = Lower(Attribute(tag, "type"));
                bool runnable = type.empty() || type == "text/javascript" ||
                                type == "application/javascript" || type == "text/jscript";
                if (runnable) {
                    HtmlScript script;
                    script.src = Attribute(tag, "src");
                    if (script.src.empty())
                        script.code = std::string(body);
                    // Newlines are counted only from the last counted position, so each script's
                    // line is 1 plus the newlines before the end of its opening tag.
                    line += int(std::count(text.begin() + linePos, text.begin() + pos, '\n'));
                    linePos = pos;
                    script.line = line;
                    page.scripts.push_back(std::move(script));
                }
            } else if (tag.name == "title") {
                page.title = DecodeEntities(body);
            }
            // A missing end tag ends the parse.
            if (end == std::string_view::npos)
                break;
            pos = end;
            size_t close = text.find('>', pos);
            pos = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (tag.name == "body") {
            auto onload = tag.attributes.find("onload");
            // Only the first body with onload counts. scriptsBeforeBody records how many runnable
            // scripts came before it.
            if (onload != tag.attributes.end() && !page.hasBodyOnload) {
                page.hasBodyOnload = true;
                page.bodyOnload = onload->second;
                page.scriptsBeforeBody = page.scripts.size();
            }
        } else if (tag.name == "form") {
            page.forms.push_back({Attribute(tag, "name"), Attribute(tag, "id"), {}});
            // Inputs go to the most recent open form, so a second <form> before </form> takes over
            // the fields that follow.
            form = &page.forms.back();
        } else if (tag.name == "/form") {
            form = nullptr;
        } else if (tag.name == "input" && form) {
            std::string type = Lower(Attribute(tag, "type"));
            form->fields.push_back({Attribute(tag, "name"), Attribute(tag, "id"),
                                    type.empty() ? "text" : type, Attribute(tag, "value")});
        } else if (tag.name == "canvas") {
            // A canvas without sizes defaults to 300 by 150.
            page.canvases.push_back({Attribute(tag, "id"), Dimension(tag, "width", 300),
                                     Dimension(tag, "height", 150)});
        }
    }
    return page;
}

}  // namespace platform::browser
