// TCurrencyField: a float field that starts with Currency on.
#include "data/currencyfield.h"

namespace nv {

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) { SetCurrency(true); }

}  // namespace nv
