#pragma once
// Store prices: the first currency code found in a wide price text is replaced by its symbol.
//
// Codes are looked for in this order, and only the first one present is replaced:
//   USD SGD AUD NZD CAD MXN -> "$", GBP -> "£", EUR -> "€", RUS -> "RUB", BRL -> "R$", JPY -> "¥",
//   IDR -> "Rp", MYR -> "RM$", PHP -> "₱", THB -> "฿", NOK -> "kr", KRW -> "₩", TRY -> "TRY".
// A text without any code is left as it is.
#include <string>

// The symbol preceded by a blank ("9,99 EUR" -> "9,99  €").
void qv_Text_CurrencySymbolSpaced(std::u16string& price);
// The symbol alone ("9,99 EUR" -> "9,99 €").
void qv_Text_CurrencySymbol(std::u16string& price);
