// norvela-makedemo: writes the invented order-entry demo database (customers,
// orders, line items and parts) that the alias DBDEMOS points at, as an
// SQLite file. A fixed-seed generator makes the file the same byte for byte
// on every run. Owned by the order-entry module; run at build time.
//
// Usage: norvela-makedemo [--force] OUTPUT
// An existing OUTPUT is left alone unless --force is given.
#include "orders/lineitempricing.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// A small deterministic generator (splitmix64), so that the data does not
// depend on the standard library's engines or distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        // The state steps by a fixed odd constant and wraps modulo 2^64, which is well defined for
        // unsigned types. The lines below only mix a copy, so the sequence depends on the seed and
        // the number of draws alone.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int Between(int lo, int hi) {
        // Needs lo <= hi, since hi = lo - 1 would make the divisor 0. Between(10, 99) takes the
        // remainder by 90, which is 0 to 89, and adds 10.
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        // Uses one draw and returns a reference into the caller's vector, which must not be empty
        // and must outlive the reference.
        return items[Next() % items.size()];
    }
    // Chance(30) is true for the draws 1 to 30 out of 1 to 100. It uses one draw whichever way it
    // falls.
    bool Chance(int percent) { return Between(1, 100) <= percent; }

private:
    std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// The database, with every call checked.

using Cell = std::variant<std::monostate, double, std::int64_t, std::string>;

class Db {
public:
    explicit Db(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            Fail("cannot open " + path);
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs every statement in the string in turn and stops at the first that fails, so the whole
    // schema can go through one call.
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocates the message, so it is copied into a string before being freed and
            // the throw cannot leak it.
            std::string text = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error(text + " in: " + sql);
        }
    }

    void Insert(const std::string& table, const std::vector<Cell>& cells) {
        std::string sql = "INSERT INTO \"" + table + "\" VALUES (";
        for (std::size_t i = 0; i < cells.size(); ++i) sql += i ? ", ?" : "?";
        sql += ")";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            Fail("cannot prepare " + sql);
        int rc = SQLITE_OK;
        for (std::size_t i = 0; i < cells.size() && rc == SQLITE_OK; ++i) {
            const int n = static_cast<int>(i) + 1;
            const Cell& c = cells[i];
            if (std::holds_alternative<double>(c))
                rc = sqlite3_bind_double(stmt, n, std::get<double>(c));
            else if (std::holds_alternative<std::int64_t>(c))
                rc = sqlite3_bind_int64(stmt, n, std::get<std::int64_t>(c));
            else if (std::holds_alternative<std::string>(c))
                rc = sqlite3_bind_text(stmt, n, std::get<std::string>(c).c_str(), -1,
                                       SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(stmt, n);
        }
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        const std::string error = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) throw std::runtime_error(error + " in: " + sql);
    }

    void Close() {
        if (sqlite3_close(db_) != SQLITE_OK) Fail("cannot close the database");
        db_ = nullptr;
    }

private:
    // The handle is null when SQLite could not even allocate the connection, and then there is no
    // object to ask for a message.
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error(what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    }
    sqlite3* db_ = nullptr;
};

// ---------------------------------------------------------------------------
// Schema: the columns of the four tables, in the order the module's field
// objects name them. String widths are the field sizes (20 where the module
// keeps the default).

const char* const kSchema = R"SQL(
CREATE TABLE "CUSTOMER.DB" (
  "CustNo" FLOAT NOT NULL PRIMARY KEY,
  "Company" VARCHAR(30),
  "Addr1" VARCHAR(30),
  "Addr2" VARCHAR(30),
  "City" VARCHAR(15),
  "State" VARCHAR(20),
  "Zip" VARCHAR(10),
  "Country" VARCHAR(20),
  "Phone" VARCHAR(15),
  "FAX" VARCHAR(15),
  "TaxRate" FLOAT,
  "Contact" VARCHAR(20),
  "LastInvoiceDate" DATETIME
);
CREATE TABLE "ORDERS.DB" (
  "OrderNo" FLOAT NOT NULL PRIMARY KEY,
  "CustNo" FLOAT,
  "SaleDate" DATETIME,
  "ShipDate" DATETIME,
  "EmpNo" INTEGER,
  "ShipToContact" VARCHAR(20),
  "ShipToAddr1" VARCHAR(30),
  "ShipToAddr2" VARCHAR(30),
  "ShipToCity" VARCHAR(15),
  "ShipToState" VARCHAR(20),
  "ShipToZip" VARCHAR(10),
  "ShipToCountry" VARCHAR(20),
  "ShipToPhone" VARCHAR(15),
  "ShipVIA" VARCHAR(7),
  "PO" VARCHAR(15),
  "Terms" VARCHAR(6),
  "PaymentMethod" VARCHAR(7),
  "ItemsTotal" MONEY,
  "TaxRate" FLOAT,
  "Freight" MONEY,
  "AmountPaid" MONEY
);
CREATE TABLE "ITEMS.DB" (
  "OrderNo" FLOAT NOT NULL,
  "ItemNo" FLOAT NOT NULL,
  "PartNo" FLOAT,
  "Qty" INTEGER,
  "Discount" FLOAT,
  PRIMARY KEY ("OrderNo", "ItemNo")
);
CREATE INDEX "ITEMS_OrderNo" ON "ITEMS.DB" ("OrderNo");
CREATE TABLE "PARTS.DB" (
  "PartNo" FLOAT NOT NULL PRIMARY KEY,
  "VendorNo" FLOAT,
  "Description" VARCHAR(30),
  "OnHand" FLOAT,
  "OnOrder" FLOAT,
  "Cost" MONEY,
  "ListPrice" MONEY
);
)SQL";

// ---------------------------------------------------------------------------
// Invented names. Nothing here describes a real firm or person.

const std::vector<std::string> kCompanyFirst{
    "Larkspur",    "Millbrook",   "Fernhollow", "Oakridge",    "Willowmere", "Bramblewood",
    "Copperfield", "Heathergate", "Stonecrop",  "Marigold",    "Juniper",    "Hazelden",
    "Birchwood",   "Foxglove",    "Rowanberry", "Clover Hill",
};
const std::vector<std::string> kCompanySecond{
    "Garden Centre", "Nursery",  "Landscaping", "Growers",     "Tool Hire",
    "Allotments",    "Hardware", "Seed Co.",    "Greenhouses", "Estates",
};
// The 25-character company name that the 20-character lookup cuts, and the
// place of its customer in the customer table.
const char* const kLongCompany = "Thistledown Nursery Group";
// Zero-based index into the customers that Generate builds, so it must stay below their number,
// 40. Index 5 gets CustNo 1221 + 10 * 5 = 1271.
const int kLongCompanyCustomer = 5;

const std::vector<std::string> kStreets{
    "Meadow Lane", "Quarry Road",  "Orchard Way", "Mill Street", "Station Road",
    "Church Walk", "Harbour View", "Kiln Close",  "Beacon Hill", "Ferry Lane",
};
const std::vector<std::string> kUnits{"Unit 4", "Suite 12", "Yard B", "Floor 2", "Block C"};

struct Place {
    const char* city;
    const char* state;
    const char* country;
};
const std::vector<Place> kPlaces{
    {"Ashbourne Vale", "North Riding", "Elandia"}, {"Kettleby", "North Riding", "Elandia"},
    {"Port Mirren", "Coast", "Elandia"},           {"Dunholm", "Highlands", "Caldera"},
    {"Seaview Bay", "Eastmark", "Caldera"},        {"Thornbury", "Westfold", "Ostrava Isles"},
    {"Gallowgate", "Westfold", "Ostrava Isles"},   {"Lindenhoff", "Riverlands", "Norland"},
    {"Brackenford", "Riverlands", "Norland"},      {"Cinderhall", "", "Norland"},
};

const std::vector<std::string> kGivenNames{
    "Ada",   "Bruno",  "Celia", "Dario", "Elena", "Fabian", "Greta", "Hugo", "Ines",  "Jonas",
    "Katya", "Lorenz", "Mira",  "Nils",  "Olga",  "Pavel",  "Rosa",  "Sven", "Tilde", "Viktor",
};
const std::vector<std::string> kFamilyNames{
    "Abernethy", "Brisk",  "Calloway", "Drummond", "Eskdale",  "Fairweather", "Gorse",  "Hollins",
    "Ivers",     "Jessop", "Kirkby",   "Lomax",    "Merriman", "Nettles",     "Ormsby",
};

struct PartName {
    const char* description;
    double listPrice;
};
// Prices are list prices of one unit. Two of them, 100 and 1234.5, make the
// worked examples of the pricing rule appear in real rows.
const std::vector<PartName> kParts{
    {"Brass Hose Nozzle", 12.95},
    {"Garden Hose 25 m", 39.5},
    {"Hose Reel Cart", 89.0},
    {"Oscillating Sprinkler", 24.75},
    {"Drip Irrigation Kit", 64.2},
    {"Rain Barrel 200 l", 119.0},
    {"Watering Can 10 l", 18.4},
    {"Hand Trowel", 9.99},
    {"Border Fork", 42.0},
    {"Digging Spade", 47.5},
    {"Pruning Shears", 27.3},
    {"Telescopic Loppers", 58.9},
    {"Hedge Trimmer 600 mm", 189.0},
    {"Leaf Rake", 21.6},
    {"Wheelbarrow 85 l", 100.0},
    {"Compost Bin 330 l", 54.0},
    {"Potting Bench", 229.0},
    {"Cold Frame", 145.5},
    {"Greenhouse 8x6", 1234.5},
    {"Seed Tray (10 pack)", 11.25},
    {"Terracotta Pot 30 cm", 16.8},
    {"Raised Bed Kit", 139.9},
    {"Garden Kneeler", 19.95},
    {"Work Gloves", 7.45},
    {"Bird Bath", 74.0},
    {"Solar Path Light", 14.6},
    {"Cordless Mower", 449.0},
    {"Lawn Edging Roll", 23.1},
    {"Bulb Planter", 13.5},
    {"Soil Test Kit", 17.2},
    {"Netting 4x10 m", 15.3},
    {"Fruit Cage", 312.0},
    {"Tool Shed 6x4", 689.0},
};
// The 25-character description that the 20-character lookup cuts.
const PartName kLongPart{"Stainless Steel Trowel XL", 33.4};

// ---------------------------------------------------------------------------
// Dates as ISO text, "YYYY-MM-DD HH:MM:SS".

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
std::string IsoDate(int days, int secondsOfDay) {
    int z = days + 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int y = yoe + era * 400;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, secondsOfDay / 3600,
                  secondsOfDay / 60 % 60, secondsOfDay % 60);
    return buf;
}

// The result has 14 characters, as in "(010) 555-0100", within the 15 of the phone and fax
// columns.
std::string Phone(Random& rng) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "(0%d) 555-%04d", rng.Between(10, 99), rng.Between(100, 9999));
    return buf;
}

double Cents(double amount) {
    return static_cast<double>(
               static_cast<std::int64_t>(amount * 100.0 + (amount < 0 ? -0.5 : 0.5))) /
           100.0;
}

// One line item for the pricing rule, held as plain values.
class Line : public nv::orders::TLineItemFields {
public:
    Line(double discount, double price, int qty) : discount_(discount), price_(price), qty_(qty) {}
    double Discount() override { return discount_; }
    double Price() override { return price_; }
    void SetExtendedPrice(double v) override { extended_ = v; }
    std::int32_t Qty() override { return qty_; }
    // PriceLineItem reads the stored unit price back through this to compute the total, so it must
    // return exactly what SetExtendedPrice received.
    double ExtendedPrice() override { return extended_; }
    void SetTotal(double v) override { total_ = v; }
    double Total() const { return total_; }

private:
    double discount_, price_;
    int qty_;
    double extended_ = 0, total_ = 0;
};

// Held in memory until the orders exist, because lastSale and lastSaleSeconds are filled in by the
// order loop and end up in LastInvoiceDate.
struct Customer {
    double custNo;
    std::string company, addr1, addr2, city, state, zip, country, phone, fax, contact;
    double taxRate;
    int lastSale = -1;  // days, -1 without orders
    int lastSaleSeconds = 0;
};

struct Part {
    double partNo;
    double listPrice;
};

double PartWithPrice(const std::vector<Part>& parts, double listPrice) {
    for (const Part& p : parts)
        if (p.listPrice == listPrice) return p.partNo;
    throw std::logic_error("no part with that list price");
}

// Optional text is stored as NULL instead of an empty string.
Cell Text(const std::string& s) { return s.empty() ? Cell{} : Cell{s}; }

void Generate(const std::string& path) {
    Random rng(0x4E4F5256454C4131ull);  // fixed seed: same file every run
    Db db(path);
    db.Exec("PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE; PRAGMA encoding = 'UTF-8';");
    db.Exec("BEGIN");
    db.Exec(kSchema);

    // Parts.
    std::vector<Part> parts;
    std::vector<PartName> names = kParts;
    names.insert(names.begin() + 7, kLongPart);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double partNo = 1300 + 13.0 * static_cast<double>(i);
        const double cost = Cents(names[i].listPrice * rng.Between(45, 70) / 100.0);
        const double vendor = 2000 + 10.0 * rng.Between(1, 9);
        db.Insert("PARTS.DB", {partNo, vendor, std::string(names[i].description),
                               static_cast<double>(rng.Between(0, 400)),
                               static_cast<double>(rng.Chance(30) ? rng.Between(10, 200) : 0), cost,
                               names[i].listPrice});
        parts.push_back({partNo, names[i].listPrice});
    }

    // Customers: invented names, one of them 25 characters long.
    std::vector<Customer> customers;
    std::vector<std::string> usedNames;
    const std::vector<double> taxRates{0, 4.5, 6, 7.25, 8};
    for (int i = 0; i < 40; ++i) {
        Customer c;
        c.custNo = 1221 + 10.0 * i;
        if (i == kLongCompanyCustomer) {
            c.company = kLongCompany;
        } else {
            do {
                c.company = rng.Pick(kCompanyFirst) + " " + rng.Pick(kCompanySecond);
            } while (c.company.size() > 30 ||
                     std::find(usedNames.begin(), usedNames.end(), c.company) != usedNames.end());
        }
        usedNames.push_back(c.company);
        const Place& place = rng.Pick(kPlaces);
        c.addr1 = std::to_string(rng.Between(1, 240)) + " " + rng.Pick(kStreets);
        c.addr2 = rng.Chance(25) ? rng.Pick(kUnits) : std::string();
        c.city = place.city;
        c.state = place.state;
        c.zip = std::to_string(rng.Between(10000, 99999));
        c.country = place.country;
        c.phone = Phone(rng);
        c.fax = rng.Chance(60) ? Phone(rng) : std::string();
        c.taxRate = rng.Chance(70) ? rng.Pick(taxRates) : 0;
        c.contact = rng.Pick(kGivenNames) + " " + rng.Pick(kFamilyNames);
        customers.push_back(c);
    }

    // Orders and their line items, in order number order.
    const std::vector<std::string> shipVia{"Courier", "Freight", "Post", "Van", "Pickup"};
    const std::vector<std::string> terms{"Net 30", "Net 15", "COD", "Prepay", "FOB"};
    const std::vector<std::string> payment{"Credit", "Check", "Cash", "Invoice", "Debit"};
    const std::vector<double> discounts{0, 0, 0, 0, 5, 10, 12.5, 15, 20, 25};
    const std::vector<int> employees{2, 4, 5, 8, 11, 14, 24, 28, 29, 34};
    const int firstDay = 19723;  // 2024-01-01
    int day = firstDay;
    for (int i = 0; i < 300; ++i) {
        const double orderNo = 4001 + static_cast<double>(i);
        day += rng.Between(0, 2);
        const int seconds =
            rng.Chance(40) ? 0 : rng.Between(8, 18) * 3600 + rng.Between(0, 59) * 60;
        // One order belongs to a customer that is not in the customer table;
        // the third is of the customer with the 25-character name.
        Customer* customer = &customers[rng.Next() % customers.size()];
        if (i == 2)
            customer = &customers[kLongCompanyCustomer];
        else if (i == 17)
            customer = nullptr;
        const double custNo = customer ? customer->custNo : 9999;

        // Items: the first two orders carry the worked pricing examples.
        struct Item {
            double partNo;
            std::optional<int> qty;
            std::optional<double> discount;
        };
        std::vector<Item> items;
        if (i == 0) {
            items.push_back({PartWithPrice(parts, 100.0), 3, 12.5});
            items.push_back({PartWithPrice(parts, 1234.5), 7, 5});
        } else if (i == 1) {
            items.push_back({PartWithPrice(parts, kLongPart.listPrice), 2, std::nullopt});
            items.push_back({1299, 1, 0});  // a part that does not exist
        } else {
            const int count = rng.Between(1, 5);
            std::vector<double> chosen;
            while (static_cast<int>(items.size()) < count) {
                const Part& p = rng.Pick(parts);
                if (std::find(chosen.begin(), chosen.end(), p.partNo) != chosen.end()) continue;
                chosen.push_back(p.partNo);
                items.push_back({p.partNo, rng.Between(1, 40), rng.Pick(discounts)});
            }
        }
        double itemsTotal = 0;
        for (const Item& item : items) {
            double price = 0;
            for (const Part& p : parts)
                if (p.partNo == item.partNo) price = p.listPrice;
            Line line(item.discount.value_or(0), price, item.qty.value_or(0));
            nv::orders::PriceLineItem(line);
            itemsTotal += line.Total();
        }
        itemsTotal = Cents(itemsTotal);
        const double taxRate = customer ? customer->taxRate : 0;
        const double freight = rng.Chance(30) ? 0 : Cents(rng.Between(500, 9000) / 100.0);
        const double amountPaid =
            rng.Chance(70) ? Cents(itemsTotal * (1 + taxRate / 100) + freight) : 0;
        const bool shipped = i < 290 && rng.Chance(92);
        const bool shipElsewhere = customer && rng.Chance(20);
        const Place& place = rng.Pick(kPlaces);
        char po[16];
        std::snprintf(po, sizeof po, "PO-%05d", rng.Between(100, 99999));

        db.Insert(
            "ORDERS.DB",
            {orderNo,
             custNo,
             IsoDate(day, seconds),
             shipped ? Cell{IsoDate(day + rng.Between(1, 9), 0)} : Cell{},
             static_cast<std::int64_t>(rng.Pick(employees)),
             shipElsewhere ? Cell{rng.Pick(kGivenNames) + " " + rng.Pick(kFamilyNames)} : Cell{},
             shipElsewhere ? Cell{std::to_string(rng.Between(1, 240)) + " " + rng.Pick(kStreets)}
                           : Cell{},
             Cell{},
             shipElsewhere ? Cell{std::string(place.city)} : Cell{},
             shipElsewhere ? Text(place.state) : Cell{},
             shipElsewhere ? Cell{std::to_string(rng.Between(10000, 99999))} : Cell{},
             shipElsewhere ? Cell{std::string(place.country)} : Cell{},
             shipElsewhere ? Cell{Phone(rng)} : Cell{},
             rng.Pick(shipVia),
             rng.Chance(60) ? Cell{std::string(po)} : Cell{},
             rng.Pick(terms),
             rng.Pick(payment),
             itemsTotal,
             taxRate,
             freight,
             amountPaid});
        for (std::size_t n = 0; n < items.size(); ++n) {
            const Item& item = items[n];
            db.Insert("ITEMS.DB", {orderNo, static_cast<double>(n + 1), item.partNo,
                                   item.qty ? Cell{static_cast<std::int64_t>(*item.qty)} : Cell{},
                                   item.discount ? Cell{*item.discount} : Cell{}});
        }
        if (customer) {
            customer->lastSale = day;
            customer->lastSaleSeconds = seconds;
        }
    }

    for (const Customer& c : customers)
        db.Insert("CUSTOMER.DB",
                  {c.custNo, c.company, c.addr1, Text(c.addr2), c.city, Text(c.state), c.zip,
                   c.country, c.phone, Text(c.fax), c.taxRate, c.contact,
                   c.lastSale < 0 ? Cell{} : Cell{IsoDate(c.lastSale, c.lastSaleSeconds)}});

    db.Exec("COMMIT");
    db.Close();
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow symbolic links, so a link counts as existing even when its target is
    // missing.
    return ::lstat(path.c_str(), &st) == 0;
}

int Usage() {
    std::fprintf(stderr, "usage: norvela-makedemo [--force] OUTPUT\n");
    // Wrong usage exits with 2, a failed run with 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool force = false;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--force")
            force = true;
        else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else if (output.empty())
            output = arg;
        else
            return Usage();
    }
    if (output.empty()) return Usage();
    if (!force && Exists(output)) {
        std::fprintf(stderr, "norvela-makedemo: %s exists; use --force to replace it\n",
                     output.c_str());
        return 1;
    }

    // Built beside the target and moved into place only when complete, so a
    // failed run leaves no half-written database behind.
    std::string temp = output + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "norvela-makedemo: cannot create %s: %s\n", temp.c_str(),
                     std::strerror(errno));
        return 1;
    }
    ::close(fd);
    try {
        Generate(temp);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvela-makedemo: %s\n", e.what());
        ::unlink(temp.c_str());
        return 1;
    }
    // Without --force, link() refuses a file that appeared meanwhile.
    const int rc =
        force ? ::rename(temp.c_str(), output.c_str()) : ::link(temp.c_str(), output.c_str());
    const int error = errno;
    if (!force || rc != 0) ::unlink(temp.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "norvela-makedemo: cannot write %s: %s\n", output.c_str(),
                     std::strerror(error));
        return 1;
    }
    return 0;
}
