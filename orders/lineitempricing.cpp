// The line-item pricing rule: the arithmetic in 80-bit extended precision,
// the overflow check, and the floating-point mode it needs while it runs.
#include "orders/lineitempricing.h"

#include "core/exception.h"

#include <cmath>
#include <limits>

#if !defined(__x86_64__) && !defined(__i386__)
#error "line-item pricing sets the precision of the x87 unit; this target needs an emulation"
#endif

#ifdef __FAST_MATH__
#error "line-item pricing must not be built with -ffast-math: it relies on exact IEEE rounding"
#endif

static_assert(std::numeric_limits<long double>::digits == 64,
              "line-item pricing needs long double to be the 80-bit extended format "
              "(64-bit significand); this target needs an emulation");
static_assert(std::numeric_limits<long double>::round_style == std::round_to_nearest,
              "line-item pricing needs round-to-nearest long double arithmetic");

namespace nv::orders {

TLineItemFields::~TLineItemFields() = default;

namespace {

// Holds the x87 unit at 64-bit precision and round-to-nearest for the
// duration of one calculation, and puts back whatever mode it found. On Linux
// this is already the default, so normally nothing is written.
class ExtendedModeGuard {
public:
    ExtendedModeGuard() {
        asm volatile("fnstcw %0" : "=m"(saved_) : : "memory");
        // Bits 8-9: precision control (11 = 64-bit significand);
        // bits 10-11: rounding control (00 = to nearest, ties to even).
        const unsigned short wanted = static_cast<unsigned short>((saved_ & ~0x0F00u) | 0x0300u);
        if (wanted != saved_) {
            asm volatile("fldcw %0" : : "m"(wanted) : "memory");
            changed_ = true;
        }
    }
    ~ExtendedModeGuard() {
        if (changed_) asm volatile("fldcw %0" : : "m"(saved_) : "memory");
    }
    ExtendedModeGuard(const ExtendedModeGuard&) = delete;
    ExtendedModeGuard& operator=(const ExtendedModeGuard&) = delete;

private:
    unsigned short saved_ = 0;
    bool changed_ = false;
};

// Rounds an extended product once to double, refusing it where the unit
// reports overflow: when the rounded result is infinite. A product a little
// above the largest double that rounds down onto it is no overflow.
double StoreAsDouble(long double product) {
    const double rounded = static_cast<double>(product);
    if (std::isinf(rounded)) throw EOverflow();
    return rounded;
}

}  // namespace

void PriceLineItem(TLineItemFields& fields) {
    ExtendedModeGuard mode;

    // The constant serves as minuend and divisor; it is a single-precision
    // value, widened exactly.
    const float hundred = 100.0f;

    const long double discount = fields.Discount();
    const long double factor =
        (static_cast<long double>(hundred) - discount) / static_cast<long double>(hundred);

    const long double price = fields.Price();
    fields.SetExtendedPrice(StoreAsDouble(factor * price));

    const long double qty = fields.Qty();
    // The stored double, not the extended product above.
    const long double extended = fields.ExtendedPrice();
    fields.SetTotal(StoreAsDouble(qty * extended));
}

}  // namespace nv::orders
