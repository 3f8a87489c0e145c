// Reading multistatus answers with libxml2's tree. The parser is told not
// to touch the network and not to substitute entities, and a document with
// a document type is not read at all: a WebDAV answer has none, and
// refusing it keeps entity tricks out.
#include "xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

namespace nv::dav {

namespace {

std::string NameOf(const xmlNode* node) {
    std::string name =
        node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
    return name + " " + reinterpret_cast<const char*>(node->name);
}

bool Is(const xmlNode* node, const char* ns, const char* local) {
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(node->name), local) == 0;
}

bool IsDav(const xmlNode* node, const char* local) { return Is(node, "DAV:", local); }

std::string TextOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

std::string Trimmed(const std::string& text) {
    const char* blank = " \t\r\n";
    const std::size_t start = text.find_first_not_of(blank);
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(blank) - start + 1);
}

// "HTTP/1.1 404 Not Found" -> 404.
int StatusOf(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    return std::atoi(line.c_str() + space + 1);
}

Property ReadProperty(const xmlNode* node) {
    Property p;
    p.text = TextOf(node);
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        p.children.push_back(NameOf(c));
        if (IsDav(c, "href")) p.hrefs.push_back(Trimmed(TextOf(c)));
    }
    return p;
}

DavResponse ReadResponse(const xmlNode* node) {
    DavResponse r;
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (IsDav(c, "href") && r.href.empty()) {
            r.href = Trimmed(TextOf(c));
        } else if (IsDav(c, "status")) {
            r.status = StatusOf(Trimmed(TextOf(c)));
        } else if (IsDav(c, "propstat")) {
            int status = 0;
            const xmlNode* props = nullptr;
            for (const xmlNode* s = c->children; s; s = s->next) {
                if (IsDav(s, "status")) status = StatusOf(Trimmed(TextOf(s)));
                if (IsDav(s, "prop")) props = s;
            }
            if (!props || status < 200 || status > 299) continue;
            for (const xmlNode* p = props->children; p; p = p->next)
                if (p->type == XML_ELEMENT_NODE) r.properties[NameOf(p)] = ReadProperty(p);
        }
    }
    return r;
}

}  // namespace

bool ParseMultistatus(const std::string& body, Multistatus* out) {
    out->responses.clear();
    out->syncToken.clear();
    if (body.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    bool ok = false;
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!doc->intSubset && !doc->extSubset && root && IsDav(root, "multistatus")) {
        ok = true;
        for (const xmlNode* c = root->children; c; c = c->next) {
            if (IsDav(c, "response")) out->responses.push_back(ReadResponse(c));
            if (IsDav(c, "sync-token")) out->syncToken = Trimmed(TextOf(c));
        }
    }
    xmlFreeDoc(doc);
    return ok;
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace nv::dav
