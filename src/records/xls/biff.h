#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>

// BIFF8 record numbers and little-endian helpers shared by the writer and the reader.
namespace xls::biff {

namespace rec {
enum : std::uint16_t {
    Formula = 0x0006,
    Eof = 0x000A,
    CalcCount = 0x000C,
    CalcMode = 0x000D,
    Precision = 0x000E,
    RefMode = 0x000F,
    Delta = 0x0010,
    Iteration = 0x0011,
    Protect = 0x0012,
    Password = 0x0013,
    WindowProtect = 0x0019,
    DateMode = 0x0022,
    FilePass = 0x002F,
    Font = 0x0031,
    Continue = 0x003C,
    Window1 = 0x003D,
    Backup = 0x0040,
    CodePage = 0x0042,
    DefColWidth = 0x0055,
    WriteAccess = 0x005C,
    SaveRecalc = 0x005F,
    ColInfo = 0x007D,
    Guts = 0x0080,
    WsBool = 0x0081,
    GridSet = 0x0082,
    Country = 0x008C,
    HideObj = 0x008D,
    BoundSheet = 0x0085,
    MulRk = 0x00BD,
    MulBlank = 0x00BE,
    Mms = 0x00C1,
    BookBool = 0x00DA,
    MergedCells = 0x00E5,
    InterfaceHdr = 0x00E1,
    InterfaceEnd = 0x00E2,
    Sst = 0x00FC,
    LabelSst = 0x00FD,
    ExtSst = 0x00FF,
    TabId = 0x013D,
    UsesElfs = 0x0160,
    Dsf = 0x0161,
    Prot4Rev = 0x01AF,
    RefreshAll = 0x01B7,
    Prot4RevPass = 0x01BC,
    Dimensions = 0x0200,
    Blank = 0x0201,
    Number = 0x0203,
    Label = 0x0204,
    BoolErr = 0x0205,
    String = 0x0207,
    Row = 0x0208,
    Index = 0x020B,
    Style = 0x0293,
    DefaultRowHeight = 0x0225,
    Rk = 0x027E,
    Window2 = 0x023E,
    Xf = 0x00E0,
    Bof = 0x0809,
};
} // namespace rec

// Largest record body BIFF8 allows; longer data goes on in CONTINUE records.
constexpr int MaxRecordData = 8224;
// Number formats 0-49 are built into Excel; higher ones need a FORMAT record.
constexpr unsigned MaxBuiltinNumberFormat = 50;

inline std::uint16_t u16(const unsigned char *p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
inline std::uint32_t u32(const unsigned char *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline double f64(const unsigned char *p) {
    std::uint64_t bits = std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// RK numbers: a 30-bit integer or the top 30 bits of a double, optionally divided by 100.
inline double decodeRk(std::uint32_t rk) {
    double d;
    if (rk & 2) {
        d = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100 : d;
}

} // namespace xls::biff
