/*
 * Reads and writes the serial port number under the store's System section.
 */
#include "settingvalues.h"

int GetComPort(const TRegFile &store) {
    return store.GetKeyInt(SettingNames::System, SettingNames::ComPort, 3);
}

void SetComPort(TRegFile &store, int port) {
    store.SetKeyInt(SettingNames::System, SettingNames::ComPort, port);
}
