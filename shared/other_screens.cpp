/*
 * Holds the single launcher set, built on the first call and shared by every caller.
 */
#include "shared/other_screens.h"

namespace cmp {

OtherScreens& otherScreens()
{
    static OtherScreens screens;
    return screens;
}

} // namespace cmp
