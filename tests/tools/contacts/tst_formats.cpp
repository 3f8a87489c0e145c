// The contacts command's readers and writers on real-shaped inputs: a table
// of invented cards and records (the three vCard versions, the CSV
// dialects of the exports users have, and broken inputs), and the round
// trip of tricky values through each writer and its reader.
#include "contacts/csvreader.h"
#include "contacts/text.h"
#include "core/fold.h"
#include "contacts/vcardreader.h"
#include "contacts/writers.h"

#include <QTemporaryFile>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace nv::contacts;

namespace {

struct Outcome {
    QStringList contacts;  // "NOME|COGNOME|EMAIL|TELEFONO|TELEFONINO|FAX"
    QStringList invalid;   // "where: problem"
    QString error;         // a FormatError's text
    QString notStored;     // "N NAME, ..." sorted by name, then "; N lines skipped"
    QStringList whereOf;   // for each column, where the last contact's value came from
};

// widths: the columns' widths the import gives the reader (none: no limit).
Outcome Read(bool vcard, const QByteArray& bytes,
             const std::array<int, kColumnCount>& widths = {}) {
    QTemporaryFile file;
    if (!file.open()) qFatal("no temporary file");
    file.write(bytes);
    file.flush();
    const int fd = ::open(file.fileName().toLocal8Bit().constData(), O_RDONLY);
    Outcome out;
    {
        ByteInput in(fd, "in");
        std::unique_ptr<ContactSource> source;
        if (vcard)
            source = std::make_unique<VcardReader>(in);
        else
            source = std::make_unique<CsvReader>(in);
        for (std::size_t col = 0; col < kColumnCount; ++col)
            source->SetWidth(static_cast<Column>(col), widths[col]);
        try {
            Contact c;
            std::string where, problem;
            for (;;) {
                const auto r = source->Next(&c, &where, &problem);
                if (r == ContactSource::Result::End) break;
                if (r == ContactSource::Result::Invalid) {
                    out.invalid << QString::fromStdString(where + ": " + problem);
                    continue;
                }
                QStringList cols;
                for (const std::string& v : c) cols << QString::fromStdString(v);
                out.contacts << cols.join('|');
            }
        } catch (const FormatError& e) {
            out.error = QString::fromUtf8(e.what());
        }
        QStringList counts;
        for (const auto& [name, n] : source->NotStored())
            counts << QString("%1 %2").arg(n).arg(QString::fromStdString(name));
        out.notStored = counts.join(", ");
        if (source->Skipped() > 0)
            out.notStored += QString("; %1 lines skipped").arg(source->Skipped());
        for (std::size_t col = 0; col < kColumnCount; ++col)
            out.whereOf << QString::fromStdString(source->WhereOf(static_cast<Column>(col)));
    }
    ::close(fd);
    return out;
}

}  // namespace

class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
    void longLineIsRefusedWithoutReadingIt();
    void manyValuesAreRefusedEarly();
    void manyDistinctNamesTakeLinearTime();
    void telExtensionOnlyWhenItFits();
    void whereNamesTheValuesProperty();
    void roundTrip_data();
    void roundTrip();
    void folding();
    void stableUid();
    void textHelpers();
};

void TestFormats::readers_data() {
    QTest::addColumn<bool>("vcard");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("contacts");
    QTest::addColumn<QStringList>("invalid");  // substrings, in order
    QTest::addColumn<QString>("error");        // substring; empty: none
    QTest::addColumn<QString>("notStored");

    // --- vCard ---
    QTest::newRow("2.1: quoted-printable, charset, bare types, soft breaks")
        << true
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Citt=E0;Jos=E9\r\n"
               "FN;CHARSET=ISO-8859-1:Jos\xe9 Citt\xe0\r\n"
               "TEL;WORK;VOICE:011 555 0100\r\n"
               "TEL;CELL:333 555 0100\r\nTEL;CELL;PREF:333 555 0101\r\n"
               "TEL;WORK;FAX:011 555 0102\r\nEMAIL;INTERNET:jose@example.org\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE:riga uno=0D=0A=\r\nriga due\r\n"
               "ADR;HOME:;;Via Roma 1;Torino;;10100;Italia\r\nEND:VCARD\r\n")
        << QStringList{"José|Città|jose@example.org|011 555 0100|333 555 0101|011 555 0102"}
        << QStringList{} << ""
        << "1 ADR, 1 NOTE, 1 TEL";
    QTest::newRow("3.0: folding, groups, escapes, TYPE=pref, lists in N")
        << true
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Maria,Grazia;Luisa;Dott.;\nFN:Maria Grazia Rossi\n"
                      "EMAIL;TYPE=INTERNET:first@example.org\n"
                      "item1.EMAIL;TYPE=INTERNET,pref:maria.rossi@exa\n mple.org\nitem1.X-ABLabel:casa\n"
                      "TEL;TYPE=cell:333 555 0103\nTEL;TYPE=voice,home:011 555 0104\n"
                      "ORG:Ditta\\, S.p.A.;Vendite\nNOTE:a\\nb\\;c\nEND:VCARD\n")
        << QStringList{"Maria Grazia Luisa|Rossi|maria.rossi@example.org|011 555 0104|333 555 0103|"}
        << QStringList{} << "" << "1 EMAIL, 1 NOTE, 1 ORG, 1 X-ABLABEL";
    QTest::newRow("4.0: quoted type lists, PREF numbers, tel: URIs, a BOM")
        << true
        << QByteArray(
               "\xEF\xBB\xBF"
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ana Lúcia\r\nN:Lúcia;Ana;;;\r\n"
               "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=2:tel:+39-333-555-0105\r\n"
               "TEL;VALUE=uri;TYPE=\"cell\";PREF=1:tel:+39-333-555-0106\r\n"
               "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+39-011-555-0107\r\n"
               "EMAIL;PREF=3:a3@example.org\r\nEMAIL;PREF=1:a1@example.org\r\nEND:VCARD\r\n")
        << QStringList{"Ana|Lúcia|a1@example.org|+39-011-555-0107|+39-333-555-0106|"}
        << QStringList{} << ""
        << "1 EMAIL, 1 TEL";
    QTest::newRow("names from FN, or ORG for an organisation; several cards")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nFN:Pier Luigi Bianchi\nTEL:011 555 0110\nEND:VCARD\n\n"
               "BEGIN:VCARD\nVERSION:3.0\nFN:Officina Verdi\nORG:Officina "
               "Verdi\nTEL;TYPE=pager:1234\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:4.0\nKIND:org\nFN:Ufficio\nORG:Comune di "
               "Asti;Anagrafe\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Neri\nORG:Neri & Figli\nEND:VCARD\n")
        << QStringList{"Pier Luigi|Bianchi||011 555 0110||", "|Officina Verdi||||",
                       "|Comune di Asti||||", "|Neri||||"}
        << QStringList{} << ""
        << "1 ORG, 1 TEL";
    QTest::newRow("a card with text that is not UTF-8 is invalid, the next one is read")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nN:Gialli;Bruno\xff;;;\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:3.0\nN:Blu;Carla;;;\nEND:VCARD\n")
        << QStringList{"Carla|Blu||||"} << QStringList{"in:1: card 1: line 3: N is not valid UTF-8"}
        << ""
        << "";
    QTest::newRow(
        "tel: URIs: the extension kept readable, phone-context and other parameters dropped")
        << true
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Roy;Lise;;;\r\n"
               "TEL;VALUE=uri;TYPE=work:tel:+1-418-656-9254;ext=102\r\n"
               "TEL;VALUE=uri;TYPE=cell:tel:863-1234;phone-context=+1-914-555;isub=4\r\n"
               "TEL;TYPE=fax:TEL:+1-418-656-9255;PHONE-CONTEXT=example.com\r\nEND:VCARD\r\n")
        << QStringList{"Lise|Roy||+1-418-656-9254 ext. 102|863-1234|+1-418-656-9255"}
        << QStringList{} << ""
        << "";
    QTest::newRow("a line without a colon is skipped and counted, the card is read")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nN:Conti;Rita;;;\nFN\nTEL:011 555 0180\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:3.0\nFN:Sara Moro\nNOTE\nEND:VCARD\n")
        << QStringList{"Rita|Conti||011 555 0180||", "Sara|Moro||||"} << QStringList{} << ""
        << "; 2 lines skipped";
    QTest::newRow("text that is not UTF-8 in a property not stored does not refuse the card")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nN:Gallo;Ugo;;;\nORG:Ditta \xff\xfe\n"
               "TEL;TYPE=pager:\xc3\n"
               "EMAIL:u@example.org\nEMAIL:\xe9@example.org\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:2.1\nN:Gallo;Ivo;;;\nNOTE;ENCODING=QUOTED-PRINTABLE:=ZZ\n"
               "ORG;CHARSET=NO-SUCH-CHARSET:Ditta\nEND:VCARD\n")
        << QStringList{"Ugo|Gallo|u@example.org|||", "Ivo|Gallo||||"} << QStringList{} << ""
        << "1 EMAIL, 1 NOTE, 2 ORG, 1 TEL";
    QTest::newRow("line ends: CR CR LF, lone CR, and a CR inside a line")
        << true
        << QByteArray(
               "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nFN:Ada\r\r\n  "
               "Rossi\r\r\nTEL;TYPE=cell:123\rEMAIL:a@b\r"
               "END:VCARD\rBEGIN:VCARD\rVERSION:3.0\rN:Neri;Bo;;;\rEND:VCARD\r")
        << QStringList{"Ada|Rossi|a@b||123|", "Bo|Neri||||"} << QStringList{} << ""
        << "";
    QTest::newRow("a line number counts each line end once")
        << true
        << QByteArray("BEGIN:VCARD\r\r\nVERSION:3.0\rN:Neri;Bo;;;\r\nEND:VCARD\nBEGIN:VCARD\r\nN:X")
        << QStringList{"Bo|Neri||||"} << QStringList{}
        << "in:5: the card begun here has no END:VCARD (the file ends at line 6)"
        << "";
    QTest::newRow("text outside a card: the message shows the line read")
        << true << QByteArray("BEGIN VCARD\x1b[2J\nEND:VCARD\n") << QStringList{} << QStringList{}
        << "in:1: text outside a card (a card starts with BEGIN:VCARD): it reads \"BEGIN "
           "VCARD\x1b[2J\""
        << "";
    QTest::newRow("ORG splits only at semicolons; an FN equal to it stays an organisation")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nFN:Ximian, Inc.\nORG:Ximian, Inc.\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:4.0\nKIND:org\nORG:Bo, Neri & C.;Vendite\nEND:VCARD\n")
        << QStringList{"|Ximian, Inc.||||", "|Bo, Neri & C.||||"} << QStringList{} << ""
        << "";
    QTest::newRow("FN as surname, first name; a suffix after the comma stays with the surname")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nFN:Mustermann, Heiko\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:3.0\nFN:de la Cruz, Ana Maria\nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:3.0\nFN:Ugo Rota, Jr.\nEND:VCARD\n")
        << QStringList{"Heiko|Mustermann||||", "Ana Maria|de la Cruz||||", "Ugo|Rota, Jr.||||"}
        << QStringList{} << ""
        << "";
    QTest::newRow("blanks around values are trimmed, escaped or quoted-printable")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nN: Doe ; John ;;;\nEMAIL: j@example.org \t\n"
               "TEL;TYPE=cell: 333 555 0190 \nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=44=6F=65;=4A="
               "61=6E=65=20;;;\n"
               "FN: Jane Doe \nEND:VCARD\n"
               "BEGIN:VCARD\nVERSION:3.0\nFN:\t Lia  Sala \nEND:VCARD\n")
        << QStringList{"John|Doe|j@example.org||333 555 0190|", "Jane|Doe||||", "Lia|Sala||||"}
        << QStringList{} << ""
        << "";
    QTest::newRow("folded lines go on after a space or a tab")
        << true
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rossi;Ma\r\n\tria;;;\r\nEMAIL:m@exa\r\n\tmple."
               "org\r\n"
               "END:VCARD\r\n")
        << QStringList{"Maria|Rossi|m@example.org|||"} << QStringList{} << ""
        << "";
    QTest::newRow("a truncated card names the line where it begins")
        << true
        << QByteArray(
               "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nN:"
               "Bian")
        << QStringList{"Ada|Rossi||||"} << QStringList{}
        << "in:5: the card begun here has no END:VCARD (the file ends at line 7)"
        << "";
    QTest::newRow("a card that another card interrupts")
        << true << QByteArray("BEGIN:VCARD\nN:Rossi;Ada;;;\nBEGIN:VCARD\nEND:VCARD\n")
        << QStringList{} << QStringList{}
        << "in:1: the card begun here has no END:VCARD (another card begins at line 3)"
        << "";
    QTest::newRow("a binary file")
        << true << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QStringList{} << QStringList{}
        << "in:1: binary data, not a vCard file"
        << "";
    QTest::newRow("text outside a card")
        << true << QByteArray("NOME,COGNOME\nAda,Rossi\n") << QStringList{} << QStringList{}
        << "in:1: text outside a card"
        << "";
    QTest::newRow("UTF-16") << true
                            << QByteArray(
                                   "\xFF\xFE"
                                   "B\0E\0",
                                   6)
                            << QStringList{} << QStringList{} << "in:1: UTF-16 text"
                            << "";

    // --- CSV ---
    QTest::newRow("ours: quotes, line breaks in values, a BOM, CRLF")
        << false
        << QByteArray(
               "\xEF\xBB\xBF"
               "NOME,COGNOME,EMAIL,TELEFONO,TELEFONINO,FAX\r\n"
               "\"Rossi, Ada\",\"D'Angelo \"\"Dado\"\"\",ada@example.org,,,\r\n"
               "\"due\r\nrighe\",Bianchi; Neri, x@example.org ,011,333,\r\n")
        << QStringList{"Rossi, Ada|D'Angelo \"Dado\"|ada@example.org|||",
                       "due\r\nrighe|Bianchi; Neri|x@example.org|011|333|"}
        << QStringList{} << ""
        << "";
    QTest::newRow("semicolons as the separator, header in other letter case")
        << false << QByteArray("nome;Cognome;email\nAda;Rossi;a@example.org\n\"Bo;b\";Neri;\n")
        << QStringList{"Ada|Rossi|a@example.org|||", "Bo;b|Neri||||"} << QStringList{} << ""
        << "";
    QTest::newRow("Thunderbird")
        << false
        << QByteArray(
               "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen "
               "Name,"
               "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,\n"
               "Ada,Rossi,Ada Rossi,,ada@example.org,ada2@example.org,,,011 555 0120,,,333 555 "
               "0120,Via Po 2,\n"
               ",,Bruno Neri,,bruno@example.org,,,011 555 0121,011 555 0122,011 555 0123,,,,\n")
        << QStringList{"Ada|Rossi|ada@example.org|011 555 0120|333 555 0120|",
                       "Bruno|Neri|bruno@example.org|011 555 0121||011 555 0123"}
        << QStringList{} << ""
        << "1 Home Address, 1 Home Phone, 1 Secondary Email";
    QTest::newRow("Google Contacts: typed columns, several values in one, the older header")
        << false
        << QByteArray(
               "Name,Given Name,Additional Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,"
               "E-mail 2 - Type,E-mail 2 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - "
               "Type,Phone 2 - Value,"
               "Phone 3 - Type,Phone 3 - Value\n"
               "Carla Verdi,Carla,Maria,Verdi,Home,c@example.org,* Work,cv@example.org,Mobile,"
               "333 555 0130 ::: 333 555 0131,Work Fax,011 555 0132,Home,011 555 0133\n")
        << QStringList{"Carla Maria|Verdi|cv@example.org|011 555 0133|333 555 0130|011 555 0132"}
        << QStringList{} << ""
        << "1 E-mail 1 - Value, 1 Phone 1 - Value";
    QTest::newRow("Google Contacts: the current header with labels")
        << false
        << QByteArray(
               "First Name,Middle Name,Last Name,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,"
               "Phone 1 - Value,Organization Name\n"
               "Dario,,Gallo,* Home,d@example.org,Mobile,+39 333 555 0140,Gallo Srl\n,,,,,Work,011 "
               "555 0141,Ditta Bo\n")
        << QStringList{"Dario|Gallo|d@example.org||+39 333 555 0140|", "|Ditta Bo||011 555 0141||"}
        << QStringList{} << ""
        << "1 Organization Name";
    QTest::newRow("Outlook")
        << false
        << QByteArray(
               "Title,First Name,Middle Name,Last Name,Suffix,Company,E-mail Address,Business "
               "Phone,"
               "Home Phone,Mobile Phone,Business Fax,Primary Phone\n"
               "Dott.,Elena,,Fabbri,,Studio Fabbri,elena@example.org,051 555 0150,051 555 0151,"
               "347 555 0152,051 555 0153,051 555 0154\n")
        << QStringList{"Elena|Fabbri|elena@example.org|051 555 0154|347 555 0152|051 555 0153"}
        << QStringList{} << ""
        << "1 Business Phone, 1 Company, 1 Home Phone, 1 Title";
    QTest::newRow("a record with more values than the header, and one not UTF-8")
        << false << QByteArray("NOME,COGNOME\nAda,Rossi,extra\nBo\xfe,Neri\nCarla,Blu,\n")
        << QStringList{"Carla|Blu||||"}
        << QStringList{"in:2: record 1: 3 values, but the header has 2 columns",
                       "in:3: record 2: the value of NOME is not valid UTF-8 text"}
        << ""
        << "";
    QTest::newRow("blanks around values trimmed, kept inside quotes")
        << false
        << QByteArray("NOME,COGNOME,EMAIL\n Ada , Rossi ,\ta@example.org\t\n\" Bo \",\"Neri \",\n")
        << QStringList{"Ada|Rossi|a@example.org|||", " Bo |Neri ||||"} << QStringList{} << ""
        << "";
    QTest::newRow("Outlook: an Exchange address gives way to the next SMTP one")
        << false
        << QByteArray(
               "First Name,Last Name,E-mail Address,E-mail Type,E-mail Display Name,E-mail 2 "
               "Address,"
               "E-mail 2 Type,E-mail 3 Address,E-mail 3 Type\n"
               "Ada,Rossi,/o=Ditta Rossi/ou=Gruppo Amministrativo/cn=Recipients/cn=ada,EX,"
               "Ada Rossi,,,ada@example.org,SMTP\n"
               "Bo,Neri,bo@example.org,SMTP,,b2@example.org,SMTP,,\n")
        << QStringList{"Ada|Rossi|ada@example.org|||", "Bo|Neri|bo@example.org|||"} << QStringList{}
        << ""
        << "1 E-mail 2 Address, 1 E-mail Address, 1 E-mail Display Name";
    QTest::newRow("a Display Name as surname, first name; text not UTF-8 in a header not stored")
        << false
        << QByteArray("Display Name,Organization,Notes\n\"Mustermann, Heiko\",Ditta \xff,\xfe\n")
        << QStringList{"Heiko|Mustermann||||"} << QStringList{} << ""
        << "1 Notes, 1 Organization";
    QTest::newRow("an unterminated quote names the record's first line")
        << false << QByteArray("NOME,COGNOME\nAda,Rossi\n\"Bo,Neri\nCarla,Blu\n")
        << QStringList{"Ada|Rossi||||"} << QStringList{}
        << "in:3: a quoted value begun in this record is not closed"
        << "";
    QTest::newRow("a quote out of place")
        << false << QByteArray("NOME,COGNOME\n\"Ada\"x,Rossi\n") << QStringList{} << QStringList{}
        << "in:2: a quote out of place"
        << "";
    QTest::newRow("a header without contact columns")
        << false << QByteArray("Colore,Frutto\nrosso,mela\n") << QStringList{} << QStringList{}
        << "in:1: the header row names none of the contact columns"
        << "";
    QTest::newRow("an empty file")
        << false << QByteArray() << QStringList{} << QStringList{} << "in:1: an empty file"
        << "";
    QTest::newRow("a binary file as CSV")
        << false
        << QByteArray(
               "\x7f"
               "ELF\x02\x01\x01\0\0\0,\xff\n",
               14)
        << QStringList{} << QStringList{} << "in:1: binary data, not a CSV file"
        << "";
}

void TestFormats::readers() {
    QFETCH(bool, vcard);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, contacts);
    QFETCH(QStringList, invalid);
    QFETCH(QString, error);
    QFETCH(QString, notStored);
    const Outcome got = Read(vcard, input);
    QCOMPARE(got.contacts, contacts);
    QCOMPARE(got.invalid.size(), invalid.size());
    for (int i = 0; i < invalid.size(); ++i)
        QVERIFY2(got.invalid[i].startsWith(invalid[i]), qPrintable(got.invalid[i]));
    if (error.isEmpty())
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
    else
        QVERIFY2(got.error.startsWith(error), qPrintable(got.error));
    if (error.isEmpty()) QCOMPARE(got.notStored, notStored);
}

void TestFormats::longLineIsRefusedWithoutReadingIt() {
    // A line far beyond the limit stops at the limit, for both formats.
    const QByteArray big(VcardReader::kMaxLine + 1024 * 1024, 'x');
    Outcome v = Read(true, "BEGIN:VCARD\nVERSION:3.0\nNOTE:" + big + "\nEND:VCARD\n");
    QVERIFY2(v.error.startsWith("in:3: a line longer than 4 MiB"), qPrintable(v.error));
    Outcome c = Read(false, "NOME,COGNOME\nAda," + big + "\n");
    QVERIFY2(c.error.startsWith("in:2: a value longer than 1 MiB"), qPrintable(c.error));
    Outcome r =
        Read(false, "NOME,COGNOME\n" + QByteArray(4000, ',') +
                        QByteArray(VcardReader::kMaxLine / 4000, 'y').repeated(4000) + "\n");
    QVERIFY2(!r.error.isEmpty(), "a record of many values beyond the limit");
}

void TestFormats::manyValuesAreRefusedEarly() {
    // Empty values cost memory too: a record of commas, a header of them
    // and a card of empty numbers stop at the caps, with a clear error.
    Outcome row = Read(false, "NOME,COGNOME\n" + QByteArray(20 * 1024 * 1024, ',') + "\n");
    QVERIFY2(row.error.startsWith("in:2: a record of more than 4 MiB or 131,072 values"),
             qPrintable(row.error));
    Outcome header = Read(false, "NOME" + QByteArray(20 * 1024 * 1024, ',') + "\n");
    QVERIFY2(header.error.startsWith("in:1: a record of more than 4 MiB or 131,072 values"),
             qPrintable(header.error));
    Outcome card = Read(true, "BEGIN:VCARD\nVERSION:3.0\n" +
                                  QByteArray("TEL:\n").repeated(1000000) + "END:VCARD\n");
    QVERIFY2(
        card.error.startsWith(
            "in:1: a card holding more than 16 MiB or 131,072 names, e-mail addresses and numbers"),
        qPrintable(card.error));
}

void TestFormats::manyDistinctNamesTakeLinearTime() {
    // Each name is looked up once per value: were the not-stored names or
    // Google's type columns searched in a list, these would take minutes.
    QByteArray card = "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\n";
    for (int i = 0; i < 200000; ++i) card += "X-P" + QByteArray::number(i) + ":v\n";
    card += "X-P7:again\nEND:VCARD\n";
    Outcome v = Read(true, card);
    QCOMPARE(v.contacts, QStringList{"Ada|Rossi||||"});
    // The first thousand names are counted by name, the rest together.
    QVERIFY(v.notStored.contains("2 X-P7,"));
    QVERIFY(v.notStored.contains("199000 others"));
    QCOMPARE(v.notStored.count(','), 1000);

    QByteArray header = "First Name", record = "Bo";
    for (int i = 1; i <= 20000; ++i) {
        header += ",Phone " + QByteArray::number(i) + " - Type,Phone " + QByteArray::number(i) +
                  " - Value,X" + QByteArray::number(i);
        record += i == 20000 ? ",Mobile,333,x" : ",Pager,1,x";
    }
    QByteArray csv = header + "\n";
    for (int n = 0; n < 20; ++n) csv += record + "\n";
    Outcome c = Read(false, csv);
    QCOMPARE(c.contacts.size(), 20);
    QCOMPARE(c.contacts.front(), QString("Bo||||333|"));
    QVERIFY(c.notStored.startsWith("20 Phone 1 - Value, "));
    QVERIFY(c.notStored.contains("779980 others"));
    QCOMPARE(c.notStored.count(','), 1000);
}

void TestFormats::telExtensionOnlyWhenItFits() {
    // The extension follows the number only where the column has room.
    const QByteArray card =
        "BEGIN:VCARD\nVERSION:4.0\nN:Roy;Lise;;;\n"
        "TEL;VALUE=uri;TYPE=work:tel:+1-418-656-9254;ext=102\n"
        "TEL;VALUE=uri;TYPE=cell:tel:+1-418-656-9256;ext=7\nEND:VCARD\n";
    std::array<int, kColumnCount> widths{30, 30, 60, 20, 30, 20};
    QCOMPARE(Read(true, card, widths).contacts,
             QStringList{"Lise|Roy||+1-418-656-9254|+1-418-656-9256 ext. 7|"});
}

void TestFormats::whereNamesTheValuesProperty() {
    // A value refused later (too wide, say) is found by its property's
    // line and name, or its header's.
    struct Case {
        bool vcard;
        QByteArray input;
        Column column;
        const char* where;
    } cases[] = {
        {true,
         "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\nNOTE:x\nTEL:1\nTEL;TYPE=cell:2\nEND:VCARD\n",
         kTelefonino, "in:6: card 1: TEL"},
        {true, "\nBEGIN:VCARD\nFN:Ada Rossi\nEND:VCARD\nBEGIN:VCARD\nORG:Ditta\nEND:VCARD\n",
         kCognome, "in:6: card 2: ORG"},
        {true, "BEGIN:VCARD\nN:Rossi;Ada;;;\nEND:VCARD\n", kEmail, "in:1: card 1"},
        {false, "NOME,Last Name,Mobile Phone\nAda,Rossi,333\n", kTelefonino,
         "in:2: record 1: Mobile Phone"},
        {false, "NOME,Last Name\n\"A\nda\",Rossi\n", kNome, "in:2: record 1: NOME"},
    };
    for (const Case& c : cases)
        QCOMPARE(Read(c.vcard, c.input).whereOf[static_cast<int>(c.column)], QString(c.where));
}

void TestFormats::roundTrip_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("vcard");  // what vCard gives back, where it differs
    QTest::newRow("plain") << QStringList{"Ada",          "Rossi",        "ada@example.org",
                                          "011 555 0160", "333 555 0160", ""}
                           << QStringList{};
    QTest::newRow("separators and quotes") << QStringList{"Anna, Maria",
                                                          "D'Angelo; \"Nena\"",
                                                          "a,b;c@example.org",
                                                          "+39 (011) 555-0161",
                                                          "\\",
                                                          ""}
                                           << QStringList{};
    // vCard has no way to keep blanks at a value's ends: they are trimmed.
    QTest::newRow("line breaks and blanks")
        << QStringList{" due\nrighe ", "tab\there", "", "", "", "  "}
        << QStringList{"due\nrighe", "tab\there", "", "", "", ""};
    QTest::newRow("Unicode") << QStringList{"Zoë Åsa", "Ñúñez 李 Ørsted", "zoë@exämple.org", "", "",
                                            "📞"}
                             << QStringList{};
    QTest::newRow("only a surname")
        << QStringList{"", "Neri", "", "", "", "011 555 0162"} << QStringList{};
    QTest::newRow("only a first name") << QStringList{"Bruno", "", "", "", "", ""} << QStringList{};
    QTest::newRow("long values fold")
        << QStringList{QString("àèìòù").repeated(16), QString("Ω").repeated(50), "", "", "", ""}
        << QStringList{};
    QTest::newRow("text that looks like a URI")
        << QStringList{"", "Neri", "mailto:m@x.it", "tel:+39 011", "TEL:333;ext=1", "Mailto:9"}
        << QStringList{};
}

void TestFormats::roundTrip() {
    QFETCH(QStringList, values);
    QFETCH(QStringList, vcard);
    Contact c;
    for (std::size_t i = 0; i < kColumnCount; ++i) c[i] = values[static_cast<int>(i)].toStdString();
    const QString expected = values.join('|');
    const QString expectedVcard = vcard.isEmpty() ? expected : vcard.join('|');
    for (const char* version : {"3.0", "4.0"}) {
        std::string text;
        VcardWriter(version).Write(c, StableUid("nvo", "1"), &text);
        const Outcome got = Read(true, QByteArray::fromStdString(text));
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        QCOMPARE(got.contacts, QStringList{expectedVcard});
        QCOMPARE(got.notStored, QString("1 UID"));
    }
    std::string csv;
    WriteCsvHeader(&csv);
    WriteCsvRecord(c, &csv);
    const Outcome got = Read(false, QByteArray::fromStdString(csv));
    QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
    QCOMPARE(got.contacts, QStringList{expected});
}

void TestFormats::folding() {
    // Lines are folded at 75 octets (the leading blank of a continuation
    // included), never inside a UTF-8 sequence.
    for (const QString& value : {QString("é").repeated(100), QString("a").repeated(200)}) {
        Contact c;
        c[kCognome] = value.toStdString();
        std::string text;
        VcardWriter("4.0").Write(c, StableUid("nvo", "1"), &text);
        const QList<QByteArray> lines = QByteArray::fromStdString(text).split('\n');
        int longest = 0;
        for (const QByteArray& line : lines) {
            QVERIFY2(line.size() <= 76, line.constData());  // 75 and the CR
            QVERIFY(QString::fromUtf8(line).toUtf8() == line);
            longest = std::max(longest, static_cast<int>(line.size()));
        }
        if (value.startsWith('a')) QCOMPARE(longest, 76);  // folded at 75, not before
    }
}

void TestFormats::stableUid() {
    QCOMPARE(StableUid("nvo", "12"), StableUid("NVO", "12"));
    QVERIFY(StableUid("nvo", "12") != StableUid("nvo", "13"));
    QVERIFY(StableUid("nvo", "12") != StableUid("office", "12"));
    // The same from one version of the program to the next: cards exported
    // before are found again by it.
    QCOMPARE(StableUid("nvo", "1"), std::string("urn:uuid:c6330413-0a04-89fd-91eb-1b5815aa257d"));
    QVERIFY(
        QString::fromStdString(StableUid("nvo", "1"))
            .contains(QRegularExpression(
                "^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
}

void TestFormats::textHelpers() {
    QCOMPARE(nv::Fold("Città ÀNGELO Straße"), std::string("citta angelo strasse"));
    QCOMPARE(nv::Fold("NIÑO"), nv::Fold("nino"));
    for (const char* n : {"+39 (011) 555-0170", "0039 011.555.0170", "39 011 555 0170"})
        QCOMPARE(PhoneKey(n), std::string("390115550170"));
    QVERIFY(!ValidUtf8(std::string("a\0b", 3)));
    QVERIFY(!ValidUtf8("\xc3("));
    QCOMPARE(Thousands(1204), std::string("1,204"));
    QCOMPARE(Thousands(999), std::string("999"));
    QCOMPARE(Thousands(1000000), std::string("1,000,000"));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
