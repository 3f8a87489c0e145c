// Core's fold and its search: FoldedContains, which searches ASCII text in
// place, must answer as a search in the folded text does, for every pair
// of a table of texts and terms (case, accents, a match at either end, a
// text shorter than the term); in text that is not UTF-8, which the fold
// leaves as it stands, its ASCII beginning still matches without case.
#include "core/fold.h"

#include <QTest>

#include <string>
#include <vector>

class TestFold : public QObject {
    Q_OBJECT

private slots:
    void containsAsTheFoldedTextDoes();
};

void TestFold::containsAsTheFoldedTextDoes() {
    const std::vector<std::string> texts = {
        "",
        "z",
        "Zanetti",
        "ZANETTI",
        "fausto.zanetti11@example.net",
        "Bianca zanett",
        "011 530 1235",
        "Mário Zanetti",
        "Città ÀNGELO Straße",
        "NIÑO niño",
        std::string("Za\0netti", 8),
    };
    const std::vector<std::string> terms = {"z",       "zanetti", "tti",  "ti11@",
                                            "angelo",  "strasse", "nino", "mario",
                                            "011 530", "1235",    "za",   "netti"};
    std::string scratch;
    for (const std::string& text : texts) {
        for (const std::string& term : terms) {
            const std::string needle = nv::Fold(term);
            const bool expected = nv::Fold(text).find(needle) != std::string::npos;
            if (nv::FoldedContains(text, needle, scratch) != expected)
                QFAIL(qPrintable(QString::fromStdString("\"" + text + "\" holds \"" + term +
                                                        "\": expected " +
                                                        (expected ? "yes" : "no"))));
        }
    }
    QVERIFY(nv::FoldedContains("anything", "", scratch));
    QVERIFY(nv::FoldedContains("Zanett\xc3", "zanett", scratch));  // cut inside a character
    QVERIFY(!nv::FoldedContains("Zanett\xc3", "zanetti", scratch));
}

QTEST_GUILESS_MAIN(TestFold)
#include "tst_fold.moc"
