#include "recon/driver_tables.h"
#include "recon/eighth/eighth_size.h"
#include "recon/macroblock_driver.h"

namespace kvd {
namespace {

/// The kernels are so small at this size that a call to any of their steps would show.
template <PictureKind Kind>
KVD_FLATTEN void mbInterR8(SliceContext& context, bool firstInSlice) {
    mbInter<EighthSize, Kind>(context, firstInSlice);
}

constexpr MacroblockDriver mbInterPMpeg1R8 = mbInterR8<kPMpeg1>;
constexpr MacroblockDriver mbInterBMpeg1R8 = mbInterR8<kBMpeg1>;
constexpr MacroblockDriver mbInterP420FrmR8 = mbInterR8<kP420Frm>;
constexpr MacroblockDriver mbInterP420FldR8 = mbInterR8<kP420Fld>;
constexpr MacroblockDriver mbInterB420FrmR8 = mbInterR8<kB420Frm>;
constexpr MacroblockDriver mbInterB420FldR8 = mbInterR8<kB420Fld>;
constexpr MacroblockDriver mbInterP422FrmR8 = mbInterR8<kP422Frm>;
constexpr MacroblockDriver mbInterP422FldR8 = mbInterR8<kP422Fld>;
constexpr MacroblockDriver mbInterB422FrmR8 = mbInterR8<kB422Frm>;
constexpr MacroblockDriver mbInterB422FldR8 = mbInterR8<kB422Fld>;
constexpr MacroblockDriver mbInterP444FrmR8 = mbInterR8<kP444Frm>;
constexpr MacroblockDriver mbInterP444FldR8 = mbInterR8<kP444Fld>;
constexpr MacroblockDriver mbInterB444FrmR8 = mbInterR8<kB444Frm>;
constexpr MacroblockDriver mbInterB444FldR8 = mbInterR8<kB444Fld>;

}  // namespace

constexpr SizeDrivers kEighthSizeDrivers = {
    intraDrivers<EighthSize>(),
    {mbInterPMpeg1R8, mbInterBMpeg1R8, mbInterP420FrmR8, mbInterP420FldR8, mbInterB420FrmR8, mbInterB420FldR8,
     mbInterP422FrmR8, mbInterP422FldR8, mbInterB422FrmR8, mbInterB422FldR8, mbInterP444FrmR8,
     mbInterP444FldR8, mbInterB444FrmR8, mbInterB444FldR8},
};

}  // namespace kvd
