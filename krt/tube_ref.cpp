/*
 * Runs the same deviceLaw as devFn over LibmMath, so only the math differs.
 */
#include "krt/tube_ref.hpp"

#include "krt/dev/laws.hpp"
#include "krt/math.hpp"

namespace krt {

void devFnRef(const dk::Dev& dev, const double* v, double* i, double* J) {
    LibmMath m;
    deviceLaw(m, dev, v, i, J);
}

}  // namespace krt
