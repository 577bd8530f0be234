/*
 * Switches only the C library's LC_NUMERIC category to the C locale.
 */
#include "Util/Locale.h"

#include <clocale>

namespace Util {

void UseCNumberConventions()
{
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace Util
