#include "decoder/layer3/layer3_tables.hpp"

#include "decoder/layer3/alias_reduction.hpp"
#include "decoder/layer3/imdct.hpp"
#include "decoder/layer3/intensity_stereo.hpp"
#include "decoder/layer3/requantisation.hpp"

void prepare_layer3_tables(int subband_limit) {
    // The tables depend on nothing but the subband limit, which is always
    // the same: build them on the first call only.
    static const bool built = [subband_limit] {
        build_spectrum_tables();
        build_intensity_stereo_tables();
        build_alias_reduction_tables();
        build_imdct_tables();
        return true;
    }();
    (void)built;
}
