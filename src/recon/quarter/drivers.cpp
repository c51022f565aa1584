/*
 * Instantiates the macroblock drivers at quarter size and gathers them in one constant table. Each
 * inter entry is mbInter compiled for QuarterSize and one PictureKind, so tests of the kind are
 * settled at compile time. The intra entries vary by chroma format alone.
 */
#include "recon/driver_tables.h"
#include "recon/macroblock_driver.h"
#include "recon/quarter/quarter_size.h"

namespace kvd {
namespace {

// Taking the address instantiates the driver together with the QuarterSize kernels that it calls.
constexpr MacroblockDriver mbInterPMpeg1R4 = mbInter<QuarterSize, kPMpeg1>;
constexpr MacroblockDriver mbInterBMpeg1R4 = mbInter<QuarterSize, kBMpeg1>;
constexpr MacroblockDriver mbInterP420FrmR4 = mbInter<QuarterSize, kP420Frm>;
constexpr MacroblockDriver mbInterP420FldR4 = mbInter<QuarterSize, kP420Fld>;
constexpr MacroblockDriver mbInterB420FrmR4 = mbInter<QuarterSize, kB420Frm>;
constexpr MacroblockDriver mbInterB420FldR4 = mbInter<QuarterSize, kB420Fld>;
constexpr MacroblockDriver mbInterP422FrmR4 = mbInter<QuarterSize, kP422Frm>;
constexpr MacroblockDriver mbInterP422FldR4 = mbInter<QuarterSize, kP422Fld>;
constexpr MacroblockDriver mbInterB422FrmR4 = mbInter<QuarterSize, kB422Frm>;
constexpr MacroblockDriver mbInterB422FldR4 = mbInter<QuarterSize, kB422Fld>;
constexpr MacroblockDriver mbInterP444FrmR4 = mbInter<QuarterSize, kP444Frm>;
constexpr MacroblockDriver mbInterP444FldR4 = mbInter<QuarterSize, kP444Fld>;
constexpr MacroblockDriver mbInterB444FrmR4 = mbInter<QuarterSize, kB444Frm>;
constexpr MacroblockDriver mbInterB444FldR4 = mbInter<QuarterSize, kB444Fld>;

}  // namespace

// Entries are matched by position and the inter ones share one type, so two swapped names would
// still compile but run the wrong driver.
constexpr SizeDrivers kQuarterSizeDrivers = {
    intraDrivers<QuarterSize>(),
    {mbInterPMpeg1R4, mbInterBMpeg1R4, mbInterP420FrmR4, mbInterP420FldR4, mbInterB420FrmR4, mbInterB420FldR4,
     mbInterP422FrmR4, mbInterP422FldR4, mbInterB422FrmR4, mbInterB422FldR4, mbInterP444FrmR4,
     mbInterP444FldR4, mbInterB444FrmR4, mbInterB444FldR4},
};

}  // namespace kvd
