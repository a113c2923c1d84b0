/*
 * Maps a colour index to a pen by integer arithmetic alone.
 */
#include "hpgl/pens.h"

namespace plot::hpgl {

int penForColor(int aci) {
    if (aci >= 1 && aci <= 6) {
        return aci + 1;
    }
    if (aci == 8 || aci == 9 || (aci >= 250 && aci <= 255)) {
        return 8;
    }
    if (aci < 10 || aci > 249) {
        return 1;
    }
    const int hue = (aci / 10 - 1) * 15;       // 0, 15, ... 345
    // Hue 345 gives 374 / 60 = 6, which the modulo wraps to red.
    const int sector = ((hue + 29) / 60) % 6;  // nearest of 0, 60, ... 300; 30 goes down
    return sector + 2;
}

}  // namespace plot::hpgl
