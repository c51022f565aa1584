/*
 * Binds the full-size kernels to the fourteen inter picture kinds and puts the resulting drivers,
 * after the intra ones, in a single constant table.
 */
#include "recon/driver_tables.h"
#include "recon/full/full_size.h"
#include "recon/macroblock_driver.h"

namespace kvd {
namespace {

// Kinds that differ only in P or B, or in frame or field, still get a driver of their own, though
// they can share the region kernels beneath it.
constexpr MacroblockDriver mbInterPMpeg1R1 = mbInter<FullSize, kPMpeg1>;
constexpr MacroblockDriver mbInterBMpeg1R1 = mbInter<FullSize, kBMpeg1>;
constexpr MacroblockDriver mbInterP420FrmR1 = mbInter<FullSize, kP420Frm>;
constexpr MacroblockDriver mbInterP420FldR1 = mbInter<FullSize, kP420Fld>;
constexpr MacroblockDriver mbInterB420FrmR1 = mbInter<FullSize, kB420Frm>;
constexpr MacroblockDriver mbInterB420FldR1 = mbInter<FullSize, kB420Fld>;
constexpr MacroblockDriver mbInterP422FrmR1 = mbInter<FullSize, kP422Frm>;
constexpr MacroblockDriver mbInterP422FldR1 = mbInter<FullSize, kP422Fld>;
constexpr MacroblockDriver mbInterB422FrmR1 = mbInter<FullSize, kB422Frm>;
constexpr MacroblockDriver mbInterB422FldR1 = mbInter<FullSize, kB422Fld>;
constexpr MacroblockDriver mbInterP444FrmR1 = mbInter<FullSize, kP444Frm>;
constexpr MacroblockDriver mbInterP444FldR1 = mbInter<FullSize, kP444Fld>;
constexpr MacroblockDriver mbInterB444FrmR1 = mbInter<FullSize, kB444Frm>;
constexpr MacroblockDriver mbInterB444FldR1 = mbInter<FullSize, kB444Fld>;

}  // namespace

// The order of the inter entries must stay the same as in the tables of the other sizes: a kind is
// told only by its position here.
constexpr SizeDrivers kFullSizeDrivers = {
    intraDrivers<FullSize>(),
    {mbInterPMpeg1R1, mbInterBMpeg1R1, mbInterP420FrmR1, mbInterP420FldR1, mbInterB420FrmR1, mbInterB420FldR1,
     mbInterP422FrmR1, mbInterP422FldR1, mbInterB422FrmR1, mbInterB422FldR1, mbInterP444FrmR1,
     mbInterP444FldR1, mbInterB444FrmR1, mbInterB444FldR1},
};

}  // namespace kvd
