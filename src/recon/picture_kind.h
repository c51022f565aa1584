// The kinds of P and B picture, each of which has a macroblock driver of its own at every size.
#pragma once

#include "core/picture.h"

namespace kvd {

// Serves as a template argument, so its members must stay public and immutable in type; kinds with
// equal members select the same driver.
struct PictureKind {
    PictureType type;
    ChromaFormat format;
    // True for a picture of one field: a macroblock then splits into upper and lower halves
    // instead of into its two fields.
    bool field;
    // Lets codedSource double frame vectors where fullPel is set, and makes intra macroblocks
    // reset the predictors whatever concealmentVectors says.
    bool mpeg1 = false;

    constexpr bool isB() const { return type == PictureType::kB; }
};

// Differs from kP420Frm in the last flag alone, which is enough for a separate driver.
inline constexpr PictureKind kPMpeg1{PictureType::kP, ChromaFormat::k420, false, true};
inline constexpr PictureKind kBMpeg1{PictureType::kB, ChromaFormat::k420, false, true};
inline constexpr PictureKind kP420Frm{PictureType::kP, ChromaFormat::k420, false};
inline constexpr PictureKind kP420Fld{PictureType::kP, ChromaFormat::k420, true};
inline constexpr PictureKind kB420Frm{PictureType::kB, ChromaFormat::k420, false};
inline constexpr PictureKind kB420Fld{PictureType::kB, ChromaFormat::k420, true};
inline constexpr PictureKind kP422Frm{PictureType::kP, ChromaFormat::k422, false};
inline constexpr PictureKind kP422Fld{PictureType::kP, ChromaFormat::k422, true};
inline constexpr PictureKind kB422Frm{PictureType::kB, ChromaFormat::k422, false};
inline constexpr PictureKind kB422Fld{PictureType::kB, ChromaFormat::k422, true};
inline constexpr PictureKind kP444Frm{PictureType::kP, ChromaFormat::k444, false};
inline constexpr PictureKind kP444Fld{PictureType::kP, ChromaFormat::k444, true};
inline constexpr PictureKind kB444Frm{PictureType::kB, ChromaFormat::k444, false};
inline constexpr PictureKind kB444Fld{PictureType::kB, ChromaFormat::k444, true};

}  // namespace kvd
