#include "platform/char_class.h"

#include <locale.h>
#include <wctype.h>

namespace tevra::platform {
namespace {

// The UTF-8 character data, made once and kept for the life of the process (never changed after).
locale_t utf8_ctype() {
    static const locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0))
            l = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

}  // namespace

bool is_unicode_letter_or_digit(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    }
    locale_t loc = utf8_ctype();
    if (loc == static_cast<locale_t>(0)) return false;
    return ::iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

}  // namespace tevra::platform
