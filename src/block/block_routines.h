// The coefficient decoder and the two block reconstructions for a picture, at each size.
#pragma once

#include "core/slice_context.h"

namespace kvd {

/// `observed` says that a user callback is set.
BlockRoutines fullSizeBlockRoutines(const PictureParameters& picture, bool observed);
BlockRoutines halfSizeBlockRoutines(const PictureParameters& picture, bool observed);
BlockRoutines quarterSizeBlockRoutines(const PictureParameters& picture, bool observed);
BlockRoutines eighthSizeBlockRoutines(const PictureParameters& picture, bool observed);

/// Calls `choose.operator()<Format>()` for the given format.
template <class Choose>
auto forChromaFormat(ChromaFormat format, Choose choose) {
    if (format == ChromaFormat::k420) return choose.template operator()<ChromaFormat::k420>();
    if (format == ChromaFormat::k422) return choose.template operator()<ChromaFormat::k422>();
    return choose.template operator()<ChromaFormat::k444>();
}

}  // namespace kvd
