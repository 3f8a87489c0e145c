// The line-item pricing rule of the order-entry module: from a line's
// discount, unit price and quantity it sets the discounted unit price and the
// line total. The module's calculated-fields handler passes its field objects
// through TLineItemFields; the rule owns nothing and keeps no state.
#pragma once

#include <cstdint>

namespace nv::orders {

// The five values of one line item, in the terms the rule uses them. Null
// numbers read as 0. Each call stands for one field access, so an
// implementation must not cache or reorder anything.
class TLineItemFields {
public:
    virtual ~TLineItemFields();

    virtual double Discount() = 0;  // per cent, 12.5 = 12.5 %
    virtual double Price() = 0;     // list price of one unit
    virtual void SetExtendedPrice(double value) = 0;
    virtual std::int32_t Qty() = 0;
    virtual double ExtendedPrice() = 0;  // the value stored by SetExtendedPrice
    virtual void SetTotal(double value) = 0;
};

// ExtendedPrice = ((100 - Discount) / 100) * Price, Total = Qty * ExtendedPrice,
// with 64-bit-significand intermediates, round-to-nearest, and one rounding to
// double per stored result. Access order: Discount, Price, SetExtendedPrice,
// Qty, ExtendedPrice, SetTotal. A product that rounds to an infinity (the
// unit's overflow) throws nv::EOverflow before that result is stored.
void PriceLineItem(TLineItemFields& fields);

}  // namespace nv::orders
