// The include rule: every #include of the tree is read against layers.txt,
// which says which layer may include which, and any other pair fails; a
// layer's own headers are named by their path from its folder. The
// checker is tried first on a small tree of its own with known faults, so
// that a checker that reads nothing cannot pass.
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The "\r" is stripped as well, so files with Windows line ends read like the others. A line of
// blanks alone gives an empty string.
std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Whether path (relative, with "/") lies in folder.
bool Within(const std::string& path, const std::string& folder) {
    // The character after the folder's name must be "/", so "lower/a.h" does not lie in "low". The
    // length is tested first, which keeps that index inside the string; a folder does not lie in
    // itself.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

struct Layer {
    std::string folder;
    bool everyLayer = false;          // "*"
    std::set<std::string> publicOf;   // "LAYER"
    std::set<std::string> privateOf;  // "LAYER*"
};

// A line whose name stands in angle brackets, with the folders that may include such headers. The
// folders are compared as paths, so one inside a layer can be named. Where two patterns fit a
// header, the earlier line decides.
struct Library {
    std::string pattern;  // "sqlite3.h", "Q*"
    std::vector<std::string> folders;
    bool Matches(const std::string& header) const {
        // Compares only what stands before the star: "Q*" compares one character, so "QString"
        // fits and "sqlite3.h" does not.
        if (!pattern.empty() && pattern.back() == '*')
            return header.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
        return header == pattern;
    }
};

class IncludeRules {
public:
    // Reads the rule file; faults in it are reported like faults of the tree.
    IncludeRules(const fs::path& root, const std::string& ruleFile)
        : root_(root), ruleFile_(ruleFile) {
        std::ifstream in(root / ruleFile);
        if (!in) Fault(ruleFile + ": cannot be read");
        int lineNo = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNo;
            line = Trimmed(line.substr(0, line.find('#')));
            if (line.empty()) continue;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                Fault(ruleFile + ", line " + std::to_string(lineNo) + ": no ':'");
                continue;
            }
            const std::string name = Trimmed(line.substr(0, colon));
            std::vector<std::string> items;
            std::istringstream words(line.substr(colon + 1));
            for (std::string w; words >> w;) items.push_back(w);
            if (name.size() > 2 && name.front() == '<' && name.back() == '>') {
                libraries_.push_back({name.substr(1, name.size() - 2), items});
                continue;
            }
            Layer layer;
            layer.folder = name;
            for (const std::string& item : items) {
                if (item == "*")
                    layer.everyLayer = true;
                else if (item.back() == '*')
                    layer.privateOf.insert(item.substr(0, item.size() - 1));
                else
                    layer.publicOf.insert(item);
            }
            layers_[name] = layer;
        }
        for (const auto& [name, layer] : layers_)
            for (const auto* set : {&layer.publicOf, &layer.privateOf})
                for (const std::string& other : *set)
                    if (!layers_.count(other))
                        Fault(ruleFile + ": " + name + " names no layer '" + other + "'");
    }

    // Reads every source file below the root but hidden and build folders.
    void CheckTree() {
        std::vector<std::string> files;
        for (auto it = fs::recursive_directory_iterator(root_);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory()) {
                const bool buildFolder = it.depth() == 0 && name.rfind("build", 0) == 0;
                if (name.front() == '.' || buildFolder || fs::exists(it->path() / "CMakeCache.txt"))
                    it.disable_recursion_pending();
                continue;
            }
            const std::string ext = it->path().extension().string();
            if (ext == ".h" || ext == ".hpp" || ext == ".c" || ext == ".cc" || ext == ".cpp")
                files.push_back(fs::relative(it->path(), root_).generic_string());
        }
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) CheckFile(file);
    }

    const std::vector<std::string>& Faults() const { return faults_; }
    int IncludesRead() const { return includesRead_; }

private:
    void Fault(const std::string& text) { faults_.push_back(text); }

    // The layer of the longest folder holding path, or null.
    const Layer* LayerOf(const std::string& path) const {
        const Layer* found = nullptr;
        for (const auto& [name, layer] : layers_)
            if (Within(path, name) && (!found || name.size() > found->folder.size()))
                found = &layer;
        return found;
    }

    bool Exists(const std::string& path) const { return fs::is_regular_file(root_ / path); }

    // The file of the tree that an include names, as the compiler would find
    // it (beside the includer, from its layer's folder, from a public include
    // folder), or else as it names another layer's own header; empty if none.
    std::string Resolve(const std::string& from, const Layer& layer, const std::string& name,
                        bool quoted) const {
        auto tidy = [](const fs::path& p) { return p.lexically_normal().generic_string(); };
        if (quoted) {
            const std::string beside = tidy(fs::path(from).parent_path() / name);
            if (Exists(beside)) return beside;
        }
        if (Exists(tidy(fs::path(layer.folder) / name))) return tidy(fs::path(layer.folder) / name);
        for (const auto& [folder, other] : layers_)
            if (Exists(tidy(fs::path(folder) / "include" / name)))
                return tidy(fs::path(folder) / "include" / name);
        for (const auto& [folder, other] : layers_)
            if (Exists(tidy(fs::path(folder) / name))) return tidy(fs::path(folder) / name);
        return {};
    }

    void CheckFile(const std::string& file) {
        const Layer* layer = LayerOf(file);
        // Reported before the file is opened, so a stray file counts as a fault even if it
        // includes nothing.
        if (!layer) {
            Fault(file + ": belongs to no layer of " + ruleFile_);
            return;
        }
        std::ifstream in(root_ / file);
        bool inComment = false;
        for (std::string line; std::getline(in, line);) {
            // Only a block comment that opens at the start of a line is followed. What stands
            // after its end is still read as code. One that opens and closes on the same line
            // needs no care here: its text begins with "/" and fails the test for "#".
            if (inComment) {
                const std::size_t end = line.find("*/");
                if (end == std::string::npos) continue;
                line = line.substr(end + 2);
                inComment = false;
            }
            const std::string text = Trimmed(line);
            if (text.rfind("/*", 0) == 0 && text.find("*/") == std::string::npos) {
                inComment = true;
                continue;
            }
            if (text.empty() || text[0] != '#') continue;
            // Trimmed again because blanks may stand between "#" and "include".
            const std::string directive = Trimmed(text.substr(1));
            if (directive.rfind("include", 0) != 0) continue;
            const std::string named = Trimmed(directive.substr(7));
            // Three characters are the least a name can take, as in <x>. An include through a
            // macro, or include_next, does not begin with a quote or bracket here and is passed
            // over.
            if (named.size() < 3 || (named[0] != '"' && named[0] != '<')) continue;
            const char close = named[0] == '"' ? '"' : '>';
            const std::size_t end = named.find(close, 1);
            if (end == std::string::npos) continue;
            // Counted before any judgement, so system headers and faults are in the number too; it
            // tells how much was read, not how much was right.
            ++includesRead_;
            CheckInclude(file, *layer, named.substr(1, end - 1), named[0] == '"');
        }
    }

    void CheckInclude(const std::string& file, const Layer& layer, const std::string& name,
                      bool quoted) {
        const std::string shown = quoted ? "\"" + name + "\"" : "<" + name + ">";
        if (!quoted) {
            for (const Library& lib : libraries_) {
                if (!lib.Matches(name)) continue;
                const bool allowed =
                    std::any_of(lib.folders.begin(), lib.folders.end(),
                                [&](const std::string& f) { return Within(file, f); });
                if (!allowed)
                    Fault(file + " includes " + shown + ": that library is not for " +
                          layer.folder);
                return;
            }
        }
        const std::string target = Resolve(file, layer, name, quoted);
        if (target.empty()) {
            if (quoted && name.size() > 4 && name.compare(name.size() - 4, 4, ".moc") != 0)
                Fault(file + " includes " + shown + ": no file of the tree has that name");
            return;  // a generated file, or a header of the system
        }
        const Layer* owner = LayerOf(target);
        if (!owner) {
            Fault(file + " includes " + shown + ": " + target + " belongs to no layer");
            return;
        }
        if (owner == &layer) {
            // Found only beside the includer: the layer's own headers are
            // named by their path from its folder, so each has one name.
            auto from = [&](const fs::path& folder) {
                return (folder / name).lexically_normal().generic_string();
            };
            if (target != from(layer.folder) && target != from(fs::path(layer.folder) / "include"))
                Fault(file + " includes " + shown + ": " + layer.folder +
                      "'s own headers are included by their " + "path from " + layer.folder +
                      " (\"" + fs::relative(target, layer.folder).generic_string() + "\")");
            return;
        }
        const bool isPublic = Within(target, owner->folder + "/include");
        if (layer.privateOf.count(owner->folder)) return;
        if (isPublic && (layer.everyLayer || layer.publicOf.count(owner->folder))) return;
        Fault(file + " includes " + shown + ": " +
              (isPublic ? layer.folder + " may not use " + owner->folder
                        : target + " is " + owner->folder + "'s own header"));
    }

    fs::path root_;
    std::string ruleFile_;
    std::map<std::string, Layer> layers_;
    std::vector<Library> libraries_;
    std::vector<std::string> faults_;
    int includesRead_ = 0;
};

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the checker reads it.
    std::ofstream(path) << text;
}

QString Joined(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& l : lines) list << QString::fromStdString(l);
    return list.join('\n');
}

}  // namespace

class TestIncludes : public QObject {
    Q_OBJECT

private slots:
    // A small tree with one fault of each kind, and with what is allowed.
    void checkerFindsEachKindOfFault() {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        Write(root / "rules.txt", "low:\nhigh: low\nspy: low*\n<lib.h>: high\n");
        Write(root / "low/include/low/api.h", "#pragma once\n");
        Write(root / "low/inner.h", "#pragma once\n");
        Write(root / "low/api.cpp",
              "#include \"low/api.h\"\n#include \"inner.h\"\n#include <lib.h>\n");
        Write(root / "low/deep/part.h", "#pragma once\n");
        Write(root / "low/deep/part.cpp", "#include \"deep/part.h\"\n#include \"part.h\"\n");
        Write(root / "high/include/high/face.h", "#pragma once\n#include \"low/api.h\"\n");
        Write(root / "high/face.cpp",
              "#include \"high/face.h\"\n#include <lib.h>\n#include <vector>\n"
              "/* #include \"low/inner.h\" */\n#include \"inner.h\"\n#include \"gone.h\"\n");
        Write(root / "spy/look.cpp", "#include \"inner.h\"\n#include \"high/face.h\"\n");
        Write(root / "loose/stray.cpp", "int x;\n");
        Write(root / "build-x/skipped.cpp", "#include \"nowhere.h\"\n");

        IncludeRules rules(root, "rules.txt");
        rules.CheckTree();
        const std::vector<std::string> expected = {
            "high/face.cpp includes \"inner.h\": low/inner.h is low's own header",
            "high/face.cpp includes \"gone.h\": no file of the tree has that name",
            "loose/stray.cpp: belongs to no layer of rules.txt",
            "low/api.cpp includes <lib.h>: that library is not for low",
            "low/deep/part.cpp includes \"part.h\": low's own headers are included by their path "
            "from low "
            "(\"deep/part.h\")",
            "spy/look.cpp includes \"high/face.h\": spy may not use high",
        };
        QCOMPARE(Joined(rules.Faults()), Joined(expected));
    }

    void treeFollowsTheRules() {
        IncludeRules rules(NV_SOURCE_DIR, "layers.txt");
        rules.CheckTree();
        QVERIFY2(rules.Faults().empty(), qPrintable(Joined(rules.Faults())));
        // An empty list of faults alone would also come from a checker that found nothing to read.
        QVERIFY(rules.IncludesRead() > 500);  // the tree was read, not skipped
    }
};

QTEST_GUILESS_MAIN(TestIncludes)
#include "tst_includes.moc"
