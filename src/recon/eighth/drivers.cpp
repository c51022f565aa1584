/*
 * Instantiates the inter drivers of eighth size, one per picture kind, and joins them with the
 * intra drivers of that size in one constant table.
 */
#include "recon/driver_tables.h"
#include "recon/eighth/eighth_size.h"
#include "recon/macroblock_driver.h"

namespace kvd {
namespace {

// The kind is a template argument, so the kernels' tests on format, field and B settle at compile
// time.
constexpr MacroblockDriver mbInterPMpeg1R8 = mbInter<EighthSize, kPMpeg1>;
constexpr MacroblockDriver mbInterBMpeg1R8 = mbInter<EighthSize, kBMpeg1>;
constexpr MacroblockDriver mbInterP420FrmR8 = mbInter<EighthSize, kP420Frm>;
constexpr MacroblockDriver mbInterP420FldR8 = mbInter<EighthSize, kP420Fld>;
constexpr MacroblockDriver mbInterB420FrmR8 = mbInter<EighthSize, kB420Frm>;
constexpr MacroblockDriver mbInterB420FldR8 = mbInter<EighthSize, kB420Fld>;
constexpr MacroblockDriver mbInterP422FrmR8 = mbInter<EighthSize, kP422Frm>;
constexpr MacroblockDriver mbInterP422FldR8 = mbInter<EighthSize, kP422Fld>;
constexpr MacroblockDriver mbInterB422FrmR8 = mbInter<EighthSize, kB422Frm>;
constexpr MacroblockDriver mbInterB422FldR8 = mbInter<EighthSize, kB422Fld>;
constexpr MacroblockDriver mbInterP444FrmR8 = mbInter<EighthSize, kP444Frm>;
constexpr MacroblockDriver mbInterP444FldR8 = mbInter<EighthSize, kP444Fld>;
constexpr MacroblockDriver mbInterB444FrmR8 = mbInter<EighthSize, kB444Frm>;
constexpr MacroblockDriver mbInterB444FldR8 = mbInter<EighthSize, kB444Fld>;

}  // namespace

// The inter entries go by position: MPEG-1 P and B, then for each chroma format P frame, P field,
// B frame, B field. They share one type, so two swapped entries would still compile.
constexpr SizeDrivers kEighthSizeDrivers = {
    intraDrivers<EighthSize>(),
    {mbInterPMpeg1R8, mbInterBMpeg1R8, mbInterP420FrmR8, mbInterP420FldR8, mbInterB420FrmR8, mbInterB420FldR8,
     mbInterP422FrmR8, mbInterP422FldR8, mbInterB422FrmR8, mbInterB422FldR8, mbInterP444FrmR8,
     mbInterP444FldR8, mbInterB444FrmR8, mbInterB444FldR8},
};

}  // namespace kvd
