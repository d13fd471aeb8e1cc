/*
 * Gives the startup language as a Windows locale number, converted from the system locale.
 */
#include "langtype.h"

#include <QLocale>

int StartupLocaleId() {
    return WindowsLocaleId(QLocale::system());
}
