// Tests of the line-item pricing rule: the worked cases, the access order,
// the extended-precision results bit for bit, and overflow.
#include "orders/lineitempricing.h"

#include "core/exception.h"

#include <QTest>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using nv::orders::PriceLineItem;
using nv::orders::TLineItemFields;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// One line item held like a row of field values: null numbers read as 0, and
// every access is logged so the order can be checked.
class FakeLine : public TLineItemFields {
public:
    std::optional<double> discount, price, extendedPrice, total;
    std::optional<int> qty;
    std::vector<std::string> log;

    double Discount() override {
        log.push_back("Discount");
        return discount.value_or(0);
    }
    double Price() override {
        log.push_back("Price");
        return price.value_or(0);
    }
    void SetExtendedPrice(double v) override {
        log.push_back("SetExtendedPrice");
        extendedPrice = v;
    }
    std::int32_t Qty() override {
        log.push_back("Qty");
        return qty.value_or(0);
    }
    double ExtendedPrice() override {
        log.push_back("ExtendedPrice");
        return extendedPrice.value_or(0);
    }
    void SetTotal(double v) override {
        log.push_back("SetTotal");
        total = v;
    }
};

// The exact decimal expansion of a double (every binary double has a finite
// one; 70 significant digits cover the values here).
std::string Exact(double v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.70g", v);
    return buf;
}

std::string TwoDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Bit for bit, except that a zero of either sign stands for "0".
bool SameValue(double a, double b) { return (a == 0 && b == 0) || SameBits(a, b); }

// The same formula evaluated in plain double arithmetic throughout; the
// volatile inputs keep the compiler from folding it at a different precision.
double PlainExtendedPrice(double discount, double price) {
    volatile double d = discount, p = price;
    return (100.0 - d) / 100.0 * p;
}

}  // namespace

class TestLineItemPricing : public QObject {
    Q_OBJECT

private slots:
    void results_data();
    void results();
    void accessOrder();
    void totalUsesStoredExtendedPrice();
    void extendedPrecisionDiffersFromPlainDouble();
    void overflow_data();
    void overflow();
    void largestDoubleIsNoOverflow_data();
    void largestDoubleIsNoOverflow();
    void keepsTheCallersFloatingPointMode();
};

void TestLineItemPricing::results_data() {
    QTest::addColumn<std::optional<double>>("discount");
    QTest::addColumn<std::optional<double>>("price");
    QTest::addColumn<std::optional<int>>("qty");
    QTest::addColumn<double>("extendedPrice");
    QTest::addColumn<double>("total");

    using D = std::optional<double>;
    using I = std::optional<int>;
    const D null;
    QTest::newRow("12.5 % off 100, 3 units") << D(12.5) << D(100) << I(3) << 87.5 << 262.5;
    // A null discount leaves the price exactly as it is, even for a price
    // with a long binary expansion.
    QTest::newRow("null discount") << null << D(1234.56) << I(2) << 1234.56 << 2469.12;
    QTest::newRow("null discount, 0.1") << null << D(0.1) << I(1) << 0.1 << 0.1;
    QTest::newRow("discount 100") << D(100) << D(59.95) << I(4) << 0.0 << 0.0;
    QTest::newRow("discount 150") << D(150) << D(80) << I(3) << -40.0 << -120.0;
    // 110 % of 19.99: the extended factor 1.1 times 19.99, rounded once, is
    // 21.98899999999999721...; plain double arithmetic would give the next
    // double up, 21.98900000000000076...
    QTest::newRow("discount -10") << D(-10) << D(19.99) << I(1) << 0x1.5fd2f1a9fbe76p+4
                                  << 0x1.5fd2f1a9fbe76p+4;
    QTest::newRow("discount -10, round") << D(-10) << D(50) << I(2) << 55.0 << 110.0;
    QTest::newRow("null price") << D(12.5) << null << I(3) << 0.0 << 0.0;
    QTest::newRow("null price, negative discount") << D(-30) << null << I(-8) << 0.0 << 0.0;
    QTest::newRow("null qty") << D(12.5) << D(100) << I() << 87.5 << 0.0;
    QTest::newRow("negative qty") << D(12.5) << D(100) << I(-2) << 87.5 << -175.0;
    QTest::newRow("all null") << null << null << I() << 0.0 << 0.0;
    QTest::newRow("largest qty") << null << D(0.5) << I(2147483647) << 0.5 << 1073741823.5;
    QTest::newRow("smallest qty") << null << D(2) << I(-2147483647 - 1) << 2.0 << -4294967296.0;
    QTest::newRow("5 % off 1234.5, 7 units")
        << D(5) << D(1234.5) << I(7) << 1172.77500000000009094947017729282379150390625
        << 8209.425000000001091393642127513885498046875;
}

void TestLineItemPricing::results() {
    QFETCH(std::optional<double>, discount);
    QFETCH(std::optional<double>, price);
    QFETCH(std::optional<int>, qty);
    QFETCH(double, extendedPrice);
    QFETCH(double, total);

    FakeLine line;
    line.discount = discount;
    line.price = price;
    line.qty = qty;
    PriceLineItem(line);

    QVERIFY(line.extendedPrice.has_value());
    QVERIFY(line.total.has_value());
    QVERIFY2(SameValue(*line.extendedPrice, extendedPrice),
             (Exact(*line.extendedPrice) + " != " + Exact(extendedPrice)).c_str());
    QVERIFY2(SameValue(*line.total, total), (Exact(*line.total) + " != " + Exact(total)).c_str());
}

void TestLineItemPricing::accessOrder() {
    FakeLine line;
    line.discount = 5;
    line.price = 10;
    line.qty = 2;
    PriceLineItem(line);
    const std::vector<std::string> expected{"Discount", "Price",         "SetExtendedPrice",
                                            "Qty",      "ExtendedPrice", "SetTotal"};
    QCOMPARE(line.log, expected);
}

// The total is made from what the extended-price field holds after the
// write, which is all a field read can give back.
void TestLineItemPricing::totalUsesStoredExtendedPrice() {
    class StoresRounded : public FakeLine {
    public:
        void SetExtendedPrice(double v) override { FakeLine::SetExtendedPrice(v + 0.25); }
    } line;
    line.discount = 12.5;
    line.price = 100;
    line.qty = 4;
    PriceLineItem(line);
    QCOMPARE(*line.extendedPrice, 87.75);
    QCOMPARE(*line.total, 351.0);
}

// The 5 % case comes out differently in extended and in plain double
// arithmetic, and so does its two-decimal display.
void TestLineItemPricing::extendedPrecisionDiffersFromPlainDouble() {
    FakeLine line;
    line.discount = 5;
    line.price = 1234.5;
    line.qty = 7;
    PriceLineItem(line);
    QCOMPARE(Exact(*line.extendedPrice),
             std::string("1172.77500000000009094947017729282379150390625"));
    QCOMPARE(Exact(*line.total), std::string("8209.425000000001091393642127513885498046875"));
    QCOMPARE(TwoDecimals(*line.extendedPrice), std::string("1172.78"));
    QCOMPARE(TwoDecimals(*line.total), std::string("8209.43"));

    const double plainExtended = PlainExtendedPrice(5, 1234.5);
    volatile double seven = 7;
    const double plainTotal = seven * plainExtended;
    QCOMPARE(Exact(plainExtended), std::string("1172.774999999999863575794734060764312744140625"));
    QCOMPARE(Exact(plainTotal), std::string("8209.42499999999927240423858165740966796875"));
    QCOMPARE(TwoDecimals(plainExtended), std::string("1172.77"));
    QCOMPARE(TwoDecimals(plainTotal), std::string("8209.42"));
}

void TestLineItemPricing::overflow_data() {
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("qty");
    QTest::addColumn<bool>("extendedStored");  // the first product fits
    QTest::addColumn<double>("extendedPrice");

    QTest::newRow("total: 1e308 x 10") << 0.0 << 1e308 << 10 << true << 1e308;
    QTest::newRow("total: -1e308 x 10") << 0.0 << -1e308 << 10 << true << -1e308;
    QTest::newRow("total: largest x -2") << 0.0 << DBL_MAX << -2 << true << DBL_MAX;
    QTest::newRow("extended: 200 % of 1e308") << -100.0 << 1e308 << 1 << false << 0.0;
    QTest::newRow("extended: -300 % of 1e308") << 400.0 << 1e308 << 1 << false << 0.0;
    // Halfway between the largest double and 2^1024 a tie rounds to the even
    // neighbour, which is the infinity: the first product that overflows.
    QTest::newRow("extended: exactly halfway to 2^1024")
        << -0x1.9p-48 << DBL_MAX << 1 << false << 0.0;
    QTest::newRow("total: exactly halfway to 2^1024")
        << 0.0 << 0x1.5555555555555p+1022 << 3 << true << 0x1.5555555555555p+1022;
}

void TestLineItemPricing::overflow() {
    QFETCH(double, discount);
    QFETCH(double, price);
    QFETCH(int, qty);
    QFETCH(bool, extendedStored);
    QFETCH(double, extendedPrice);

    FakeLine line;
    line.discount = discount;
    line.price = price;
    line.qty = qty;
    try {
        PriceLineItem(line);
        QFAIL("no overflow raised");
    } catch (const nv::EOverflow& e) {
        QCOMPARE(e.Message(), std::string("Floating point overflow"));
        QCOMPARE(std::string(e.ClassName()), std::string("EOverflow"));
    }
    QVERIFY(!line.total.has_value());
    QCOMPARE(line.extendedPrice.has_value(), extendedStored);
    if (extendedStored)
        QVERIFY(SameBits(*line.extendedPrice, extendedPrice));
    else
        QCOMPARE(line.log, (std::vector<std::string>{"Discount", "Price"}));
}

// Products up to the largest double, and those above it that round down
// onto it, are stored: the unit reports no overflow for them.
void TestLineItemPricing::largestDoubleIsNoOverflow_data() {
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("qty");
    QTest::addColumn<double>("extendedPrice");
    QTest::addColumn<double>("total");

    QTest::newRow("the largest double itself") << 0.0 << -DBL_MAX << 1 << -DBL_MAX << -DBL_MAX;
    // 100 % + 2^-55 of the largest double: above it by less than half a step.
    QTest::newRow("extended: above largest, rounds down")
        << -0x1.9p-49 << DBL_MAX << 1 << DBL_MAX << DBL_MAX;
    QTest::newRow("extended: below -largest, rounds up")
        << -0x1.9p-49 << -DBL_MAX << 1 << -DBL_MAX << -DBL_MAX;
    QTest::newRow("extended: 100 % + 1e-17") << -1e-15 << DBL_MAX << 1 << DBL_MAX << DBL_MAX;
    // 10 x that price lies a quarter step above the largest double.
    QTest::newRow("total: above largest, rounds down")
        << 0.0 << 0x1.9999999999999p+1020 << 10 << 0x1.9999999999999p+1020 << DBL_MAX;
    QTest::newRow("total: below -largest, rounds up")
        << 0.0 << 0x1.9999999999999p+1020 << -10 << 0x1.9999999999999p+1020 << -DBL_MAX;
}

void TestLineItemPricing::largestDoubleIsNoOverflow() {
    QFETCH(double, discount);
    QFETCH(double, price);
    QFETCH(int, qty);
    QFETCH(double, extendedPrice);
    QFETCH(double, total);
    FakeLine line;
    line.discount = discount;
    line.price = price;
    line.qty = qty;
    PriceLineItem(line);
    QVERIFY2(SameBits(*line.extendedPrice, extendedPrice), Exact(*line.extendedPrice).c_str());
    QVERIFY2(SameBits(*line.total, total), Exact(*line.total).c_str());
}

// A caller that runs with another x87 mode (53-bit precision, round toward
// zero) still gets the extended, round-to-nearest results, and gets its own
// mode back afterwards, also when the rule throws.
void TestLineItemPricing::keepsTheCallersFloatingPointMode() {
    unsigned short original = 0;
    asm volatile("fnstcw %0" : "=m"(original) : : "memory");
    const unsigned short other =
        static_cast<unsigned short>((original & ~0x0F00u) | 0x0200u | 0x0C00u);
    asm volatile("fldcw %0" : : "m"(other) : "memory");

    FakeLine line;
    line.discount = 5;
    line.price = 1234.5;
    line.qty = 7;
    PriceLineItem(line);
    unsigned short after = 0;
    asm volatile("fnstcw %0" : "=m"(after) : : "memory");

    FakeLine overflowing;
    overflowing.price = 1e308;
    overflowing.qty = 10;
    bool threw = false;
    try {
        PriceLineItem(overflowing);
    } catch (const nv::EOverflow&) {
        threw = true;
    }
    unsigned short afterThrow = 0;
    asm volatile("fnstcw %0" : "=m"(afterThrow) : : "memory");
    asm volatile("fldcw %0" : : "m"(original) : "memory");

    QCOMPARE(after, other);
    QCOMPARE(afterThrow, other);
    QVERIFY(threw);
    QCOMPARE(Exact(*line.extendedPrice),
             std::string("1172.77500000000009094947017729282379150390625"));
    QCOMPARE(Exact(*line.total), std::string("8209.425000000001091393642127513885498046875"));
}

QTEST_GUILESS_MAIN(TestLineItemPricing)
#include "tst_lineitempricing.moc"
