/*
 * Swaps a currency code inside a price for its symbol, in place, by walking a fixed table. Table
 * order decides, not position in the text: "EUR USD" becomes "EUR $".
 */
#include "engine/system/text/qv_TextCurrency.h"

namespace {

struct Currency {
    const char16_t* code;
    const char16_t* symbol;
};

constexpr Currency kCurrencies[] = {
    {u"USD", u"$"},      {u"SGD", u"$"},      {u"AUD", u"$"},      {u"NZD", u"$"},      {u"CAD", u"$"},
    {u"MXN", u"$"},      {u"GBP", u"\u00A3"}, {u"EUR", u"\u20AC"}, {u"RUS", u"RUB"},    {u"BRL", u"R$"},
    {u"JPY", u"\u00A5"}, {u"IDR", u"Rp"},     {u"MYR", u"RM$"},    {u"PHP", u"\u20B1"}, {u"THB", u"\u0E3F"},
    {u"NOK", u"kr"},     {u"KRW", u"\u20A9"}, {u"TRY", u"TRY"},
};

void ReplaceCurrency(std::u16string& price, bool spaced) {
    for (const Currency& c : kCurrencies) {
        const size_t pos = price.find(c.code);
        if (pos == std::u16string::npos) continue;
        std::u16string symbol = spaced ? u" " : u"";
        symbol += c.symbol;
        // The 3 is the length of every code in the table; a longer or shorter code would need its
        // own length here.
        price.replace(pos, 3, symbol);
        return;
    }
}

}  // namespace

void qv_Text_CurrencySymbolSpaced(std::u16string& price) { ReplaceCurrency(price, true); }

void qv_Text_CurrencySymbol(std::u16string& price) { ReplaceCurrency(price, false); }
