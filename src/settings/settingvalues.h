#pragma once

#include "regfile.h"

// The values of section "System" that more than one window reads.
namespace SettingNames {
// The program's key in the settings store, shared by the main program and the register.
inline const QString StoreKey = QStringLiteral("Software\\Korvel\\Veskaro");
inline const QString System = QStringLiteral("System");
inline const QString ComPort = QStringLiteral("COM-PORT");
inline const QString LangType = QStringLiteral("LangType");
inline const QString DataFolder = QStringLiteral("DataFolder");
} // namespace SettingNames

// The stored serial port number, 3 when none is stored.
int GetComPort(const TRegFile &store);
void SetComPort(TRegFile &store, int port);
