/*
 * Instantiates the half-size inter drivers, which run the quarter-sample filter through
 * `ReducedSize`, and collects them with the intra drivers in one table.
 */
#include "recon/driver_tables.h"
#include "recon/half/half_size.h"
#include "recon/macroblock_driver.h"

namespace kvd {
namespace {

// Each constant names one pairing of size and picture kind; the unnamed namespace keeps these
// names local, and the table below is what refers to them.
constexpr MacroblockDriver mbInterPMpeg1R2 = mbInter<HalfSize, kPMpeg1>;
constexpr MacroblockDriver mbInterBMpeg1R2 = mbInter<HalfSize, kBMpeg1>;
constexpr MacroblockDriver mbInterP420FrmR2 = mbInter<HalfSize, kP420Frm>;
constexpr MacroblockDriver mbInterP420FldR2 = mbInter<HalfSize, kP420Fld>;
constexpr MacroblockDriver mbInterB420FrmR2 = mbInter<HalfSize, kB420Frm>;
constexpr MacroblockDriver mbInterB420FldR2 = mbInter<HalfSize, kB420Fld>;
constexpr MacroblockDriver mbInterP422FrmR2 = mbInter<HalfSize, kP422Frm>;
constexpr MacroblockDriver mbInterP422FldR2 = mbInter<HalfSize, kP422Fld>;
constexpr MacroblockDriver mbInterB422FrmR2 = mbInter<HalfSize, kB422Frm>;
constexpr MacroblockDriver mbInterB422FldR2 = mbInter<HalfSize, kB422Fld>;
constexpr MacroblockDriver mbInterP444FrmR2 = mbInter<HalfSize, kP444Frm>;
constexpr MacroblockDriver mbInterP444FldR2 = mbInter<HalfSize, kP444Fld>;
constexpr MacroblockDriver mbInterB444FrmR2 = mbInter<HalfSize, kB444Frm>;
constexpr MacroblockDriver mbInterB444FldR2 = mbInter<HalfSize, kB444Fld>;

}  // namespace

// Being constexpr, the table is complete before any dynamic initialization runs, so its use
// doesn't depend on the order of static initializers. Entries are matched by position, so a new
// kind needs its place in the list as well as a constant above.
constexpr SizeDrivers kHalfSizeDrivers = {
    intraDrivers<HalfSize>(),
    {mbInterPMpeg1R2, mbInterBMpeg1R2, mbInterP420FrmR2, mbInterP420FldR2, mbInterB420FrmR2, mbInterB420FldR2,
     mbInterP422FrmR2, mbInterP422FldR2, mbInterB422FrmR2, mbInterB422FldR2, mbInterP444FrmR2,
     mbInterP444FldR2, mbInterB444FrmR2, mbInterB444FldR2},
};

}  // namespace kvd
