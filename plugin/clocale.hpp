// Switches the calling thread to the "C" locale for one scope. Parameter
// texts and the saved state are exchanged with hosts and project files, so
// their decimal point must not follow whatever locale the host process set.
#pragma once

#include <locale.h>
#include <clocale>

class CLocale {
public:
    CLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        if (c) old_ = uselocale(c);
    }
    ~CLocale() {
        if (old_) uselocale(old_);
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t old_ = locale_t(0);
};
