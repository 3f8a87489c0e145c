// ParseDescription: a small hand-written tokenizer and recursive-descent
// parser for module descriptions.
#include "framework/app/descriptionparser.h"

#include "core/utf8.h"
#include "framework/app/readerror.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace nv {

namespace {

// Turns the text of a module description into a tree of DescriptionNode. The constructor reads the
// first token, and from then on tok_ holds the one token not yet consumed: parse functions look at
// it, then call Advance to replace it. ParseFile reads one root component, and
// ParseComponentAfterName calls itself for nested ones, with ParseValue handling what follows an
// equals sign. Tokenizer and parser share the position and line counter, so everything runs
// strictly forward. Any error goes through Fail, which does not return, so no partial tree reaches
// the caller.
enum class Tok { End, Ident, Integer, Float, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier (dotted), string contents, punctuation
    std::int64_t integer = 0;
    double real = 0;
    int line = 1;
};

class Parser {
public:
    // The byte-order mark must be skipped before the first Advance, which would reject its bytes
    // as an unexpected character.
    Parser(std::string_view text, const std::string& source) : text_(text), source_(source) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a UTF-8 byte-order mark
        Advance();
    }

    std::unique_ptr<DescriptionNode> ParseFile() {
        if (tok_.kind == Tok::End) Fail(tok_.line, "the description is empty");
        Token name = ExpectIdent("a component name");
        auto root = ParseComponentAfterName(name);
        if (tok_.kind != Tok::End)
            Fail(tok_.line, "unexpected " + Describe(tok_) + " after the root component");
        return root;
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        ReadError(source_, line, message);
    }

    static std::string Describe(const Token& t) {
        switch (t.kind) {
        case Tok::End: return "end of description";
        case Tok::Ident: return "'" + t.text + "'";
        case Tok::Integer:
        case Tok::Float: return "number";
        case Tok::String: return "string";
        case Tok::Punct: return "'" + t.text + "'";
        }
        return "token";
    }

    bool IsPunct(const char* p) const { return tok_.kind == Tok::Punct && tok_.text == p; }

    // The message names what the punctuation comes after or does, and the
    // name quoted after that when there is one; it is only built for a fault.
    void ExpectPunct(const char* p, const char* after, const std::string* name = nullptr) {
        if (!IsPunct(p)) {
            std::string where = after;
            if (name) where += " '" + *name + "'";
            Fail(tok_.line,
                 std::string("expected '") + p + "' " + where + ", found " + Describe(tok_));
        }
        Advance();
    }

    Token ExpectIdent(const char* what) {
        if (tok_.kind != Tok::Ident)
            Fail(tok_.line, std::string("expected ") + what + ", found " + Describe(tok_));
        Token t = std::move(tok_);
        Advance();
        return t;
    }

    std::unique_ptr<DescriptionNode> ParseComponentAfterName(const Token& name) {
        if (name.text.find('.') != std::string::npos)
            Fail(name.line, "a component name cannot be dotted: '" + name.text + "'");
        ExpectPunct(":", "after component name", &name.text);
        Token cls = ExpectIdent("a class name");
        if (cls.text.find('.') != std::string::npos)
            Fail(cls.line, "invalid class name '" + cls.text + "'");
        auto node = std::make_unique<DescriptionNode>();
        node->name = name.text;
        node->className = cls.text;
        node->line = name.line;
        ExpectPunct("{", "after class name", &cls.text);
        for (;;) {
            if (IsPunct("}")) {
                Advance();
                return node;
            }
            if (tok_.kind == Tok::End)
                Fail(tok_.line, "missing '}' for component '" + node->name + "'");
            Token item = ExpectIdent("a property or component name");
            if (IsPunct(":")) {
                node->children.push_back(ParseComponentAfterName(item));
            } else if (IsPunct("=")) {
                Advance();
                DescriptionNode::Property p;
                p.name = item.text;
                p.line = item.line;
                p.value = ParseValue();
                node->properties.push_back(std::move(p));
            } else {
                Fail(tok_.line,
                     "expected '=' or ':' after '" + item.text + "', found " + Describe(tok_));
            }
        }
    }

    PropertyValue ParseValue() {
        PropertyValue v;
        switch (tok_.kind) {
        case Tok::Integer:
            v.kind = PropertyValue::Kind::Integer;
            v.integer = tok_.integer;
            Advance();
            return v;
        case Tok::Float:
            v.kind = PropertyValue::Kind::Float;
            v.real = tok_.real;
            Advance();
            return v;
        case Tok::String:
            v.kind = PropertyValue::Kind::String;
            v.text = tok_.text;
            Advance();
            return v;
        case Tok::Ident:
            if (tok_.text == "True" || tok_.text == "False") {
                v.kind = PropertyValue::Kind::Boolean;
                v.boolean = tok_.text == "True";
            } else {
                v.kind = PropertyValue::Kind::Identifier;
                v.text = tok_.text;
            }
            Advance();
            return v;
        case Tok::Punct:
            if (IsPunct("[")) return ParseSet();
            if (IsPunct("(")) return ParseStringList();
            break;
        case Tok::End: break;
        }
        Fail(tok_.line, "expected a value, found " + Describe(tok_));
    }

    // An empty set returns early. After a comma another element is required, so [a, b] gives two
    // items and [a, ] fails in ExpectIdent.
    PropertyValue ParseSet() {
        PropertyValue v;
        v.kind = PropertyValue::Kind::Set;
        Advance();  // [
        if (IsPunct("]")) {
            Advance();
            return v;
        }
        for (;;) {
            Token t = ExpectIdent("a set element");
            v.items.push_back(t.text);
            if (IsPunct(",")) {
                Advance();
                continue;
            }
            ExpectPunct("]", "to close the set");
            return v;
        }
    }

    PropertyValue ParseStringList() {
        PropertyValue v;
        v.kind = PropertyValue::Kind::StringList;
        Advance();  // (
        if (IsPunct(")")) {
            Advance();
            return v;
        }
        for (;;) {
            if (tok_.kind != Tok::String)
                Fail(tok_.line, "expected a string in the list, found " + Describe(tok_));
            v.items.push_back(tok_.text);
            Advance();
            if (IsPunct(",")) {
                Advance();
                continue;
            }
            ExpectPunct(")", "to close the string list");
            return v;
        }
    }

    // --- Tokenizer -----------------------------------------------------------
    char Peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    bool AtEnd() const { return pos_ >= text_.size(); }

    // The only place that counts lines, which works because no other token can run across a line
    // break. A '#' comment stops before its newline so that the next round counts it.
    void SkipBlanks() {
        while (!AtEnd()) {
            char c = Peek();
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                while (!AtEnd() && Peek() != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    // Identifiers are ASCII, whatever the locale says of other bytes; tested
    // in place rather than by a library call per character.
    static bool IdentStart(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    static bool IdentPart(char c) { return IdentStart(c) || (c >= '0' && c <= '9'); }

    void Advance() {
        SkipBlanks();
        tok_ = Token();
        tok_.line = line_;
        if (AtEnd()) return;
        char c = Peek();
        if (IdentStart(c)) {
            const std::size_t start = pos_;
            for (;;) {
                while (!AtEnd() && IdentPart(Peek())) ++pos_;
                if (Peek() == '.' && IdentStart(Peek(1))) {
                    ++pos_;
                    continue;
                }
                break;
            }
            tok_.kind = Tok::Ident;
            tok_.text.assign(text_.substr(start, pos_ - start));
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '-' && std::isdigit(static_cast<unsigned char>(Peek(1)))) || c == '$' ||
            (c == '-' && Peek(1) == '$')) {
            ReadNumber();
            return;
        }
        if (c == '"') {
            ReadString();
            return;
        }
        if (c == '{' || c == '}' || c == ':' || c == '=' || c == '[' || c == ']' || c == '(' ||
            c == ')' || c == ',') {
            tok_.kind = Tok::Punct;
            tok_.text = std::string(1, c);
            ++pos_;
            return;
        }
        Fail(line_, std::string("unexpected character '") + c + "'");
    }

    void ReadNumber() {
        bool negative = false;
        if (Peek() == '-') {
            negative = true;
            ++pos_;
        }
        if (Peek() == '$') {
            ++pos_;
            std::string digits;
            while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(Peek())))
                digits += text_[pos_++];
            if (digits.empty() || digits.size() > 16 || IdentPart(Peek()))
                Fail(line_, "invalid hexadecimal number");
            const std::uint64_t u = std::strtoull(digits.c_str(), nullptr, 16);
            // A signed 64-bit integer, as a decimal one: down to -$8000000000000000.
            const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
            if (u > limit) Fail(line_, "number out of range");
            tok_.kind = Tok::Integer;
            tok_.integer = static_cast<std::int64_t>(negative ? 0 - u : u);
            return;
        }
        std::string digits = negative ? "-" : "";
        bool isFloat = false;
        while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())))
            digits += text_[pos_++];
        if (Peek() == '.' && std::isdigit(static_cast<unsigned char>(Peek(1)))) {
            isFloat = true;
            digits += text_[pos_++];
            while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())))
                digits += text_[pos_++];
        }
        if (Peek() == 'e' || Peek() == 'E') {
            std::size_t save = pos_;
            std::string exp(1, text_[pos_++]);
            if (Peek() == '+' || Peek() == '-') exp += text_[pos_++];
            if (std::isdigit(static_cast<unsigned char>(Peek()))) {
                while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())))
                    exp += text_[pos_++];
                digits += exp;
                isFloat = true;
            } else {
                pos_ = save;
            }
        }
        if (IdentPart(Peek())) Fail(line_, "invalid number");
        if (isFloat) {
            tok_.kind = Tok::Float;
            tok_.real = std::strtod(digits.c_str(), nullptr);
        } else {
            errno = 0;
            long long n = std::strtoll(digits.c_str(), nullptr, 10);
            if (errno == ERANGE) Fail(line_, "number out of range");
            tok_.kind = Tok::Integer;
            tok_.integer = n;
        }
    }

    void ReadString() {
        const int startLine = line_;
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (AtEnd() || Peek() == '\n') Fail(startLine, "unterminated string");
            char c = text_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd()) Fail(startLine, "unterminated string");
            char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (Peek() != '{') Fail(line_, "expected '{' after \\u");
                ++pos_;
                std::string hex;
                while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(Peek())))
                    hex += text_[pos_++];
                if (Peek() != '}' || hex.empty() || hex.size() > 6)
                    Fail(line_, "invalid \\u{...} escape");
                ++pos_;
                std::uint32_t cp =
                    static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0)
                    Fail(line_, "invalid character in \\u{...} escape");
                utf8::Append(out, cp);
                break;
            }
            default: Fail(line_, std::string("unknown escape '\\") + e + "'");
            }
        }
        tok_.kind = Tok::String;
        tok_.text = std::move(out);
    }

    // Text and source name are both borrowed from the caller, so the parser must not outlive them;
    // ParseDescription keeps it local.
    std::string_view text_;
    const std::string& source_;
    std::size_t pos_ = 0;
    int line_ = 1;
    Token tok_;
};

}  // namespace

std::unique_ptr<DescriptionNode> ParseDescription(std::string_view text,
                                                  const std::string& source) {
    Parser parser(text, source);
    return parser.ParseFile();
}

}  // namespace nv
