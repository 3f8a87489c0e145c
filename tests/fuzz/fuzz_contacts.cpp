// Fuzz target: the contacts command's vCard and CSV readers and writers.
// Whatever the bytes, reading ends in contacts, refused cards or records,
// or a refusal of the input; and every contact read, written by a writer
// and read back, gives the same six values (vCard keeps one line break and
// no blanks at a value's ends, so a value through it is compared with
// those made plain).
#include "contacts/csvreader.h"
#include "contacts/vcardreader.h"
#include "contacts/writers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace nv::contacts;

namespace {

struct Read {
    std::vector<Contact> contacts;
    long invalid = 0;
    bool refused = false;
    std::map<std::string, long> notStored;
};

Read ReadAll(bool vcard, std::string_view bytes) {
    Read out;
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    {
        ByteInput in(fd, "fuzz");
        std::unique_ptr<ContactSource> source;
        if (vcard)
            source = std::make_unique<VcardReader>(in);
        else
            source = std::make_unique<CsvReader>(in);
        Contact c;
        std::string where, problem;
        try {
            for (;;) {
                const ContactSource::Result r = source->Next(&c, &where, &problem);
                if (r == ContactSource::Result::End) break;
                if (r == ContactSource::Result::Invalid) {
                    if (problem.empty() || where.rfind("fuzz:", 0) != 0)
                        std::abort();  // says neither what nor where
                    ++out.invalid;
                    continue;
                }
                out.contacts.push_back(c);
            }
        } catch (const FormatError& e) {
            if (e.where().rfind("fuzz", 0) != 0) std::abort();
            out.refused = true;
        }
        out.notStored = source->NotStored();
    }
    ::close(fd);
    return out;
}

// A value as vCard gives it back: CR LF and a lone CR as LF, no blanks at
// either end.
std::string ThroughVcard(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else {
            out.push_back(value[i]);
        }
    }
    const std::size_t end = out.find_last_not_of(" \t");
    out.resize(end == std::string::npos ? 0 : end + 1);
    out.erase(0, std::min(out.find_first_not_of(" \t"), out.size()));
    return out;
}

void Fail(const char* what, const Contact& expected, const std::string& text) {
    std::fprintf(stderr, "round trip through %s lost a value\n", what);
    for (const std::string& v : expected) std::fprintf(stderr, "  expected [%s]\n", v.c_str());
    std::fprintf(stderr, "written:\n%s\n", text.c_str());
    std::abort();
}

// c written as a card of each version and read back.
void CheckVcard(const Contact& c) {
    Contact expected;
    for (std::size_t i = 0; i < kColumnCount; ++i) expected[i] = ThroughVcard(c[i]);
    for (const char* version : {"3.0", "4.0"}) {
        std::string text;
        VcardWriter(version).Write(c, StableUid("nvo", "1"), &text);
        const Read back = ReadAll(true, text);
        if (back.refused || back.invalid != 0 || back.contacts.size() != 1 ||
            back.contacts[0] != expected)
            Fail(version, expected, text);
        if (back.notStored.size() != 1 || back.notStored.begin()->first != "UID")
            Fail(version, expected, text);
    }
}

// c written as a CSV record and read back.
void CheckCsv(const Contact& c) {
    std::string text;
    WriteCsvHeader(&text);
    WriteCsvRecord(c, &text);
    const Read back = ReadAll(false, text);
    if (back.refused || back.invalid != 0 || back.contacts.size() != 1 || back.contacts[0] != c)
        Fail("CSV", c, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool vcard : {true, false}) {
        for (const Contact& c : ReadAll(vcard, bytes).contacts) {
            CheckVcard(c);
            CheckCsv(c);
        }
    }
    return 0;
}
