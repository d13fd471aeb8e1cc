#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The entry functions of the fuzz targets. The libFuzzer programs call them on generated inputs;
// the regression test (tests/reliability/tst_fuzzinputs) calls them on the saved seeds and on
// every input that once crashed, so a finding stays fixed. Each returns 0 and traps
// (__builtin_trap) when an invariant the program relies on does not hold.
namespace FuzzEntry {

// Once per process, after the application object exists: the config folder (XDG_CONFIG_HOME)
// and a scratch folder go under workFolder; the load's fixed pauses are switched off.
void setUp(const QString &workFolder);

// Reply lines for the polling cycle. Byte 0 picks the starting state (bits 0-1: reading r8,
// reading r7, polling, polling with the start phase seen; bit 2: unit kgf/cm2; bit 3: short mode
// table; bits 4-5: language); the rest is split at '\n' into replies, each handed to the cycle as
// the answer to the command the cycle would send in its state.
int commReplies(const uint8_t *data, std::size_t size);

// A workbook file: the bytes are written to a file and loaded through the history window's load
// (open dialog answered with it, reader, import into the grid, language check, header values and
// code check: everything the main window's load does before its replay), in the language picked
// by the size modulo 4; then through the register's reader, which must take the file exactly
// when the load does.
int workbookLoad(const uint8_t *data, std::size_t size);

// A settings file: the bytes become the store file (<config>/Korvel/Veskaro.json), which is then
// read, written and read back as the program does, and the earlier vendor's file, which is then
// migrated into an empty store.
int settingsFile(const uint8_t *data, std::size_t size);

// A recovery journal as found after a crash: parsed, and every sample it yields checked against
// the bounds the restore relies on.
int recoveryJournal(const uint8_t *data, std::size_t size);

} // namespace FuzzEntry
