// Vector width of the engine's hot kernels (dense map products, large
// factorisations): two lanes with SSE2, the build's baseline, or four with
// AVX where the processor has it, decided once at start-up. Every kernel does
// the same multiply and add per element at either width (no fused
// multiply-add), so the choice changes only the speed; tests switch it to
// check that both widths agree bit for bit.
#pragma once

namespace dk::lanes {

namespace detail {
extern bool wideOn;
}

inline bool wide() { return detail::wideOn; }
// setWide(true) has no effect on a processor without AVX.
void setWide(bool on);

}  // namespace dk::lanes
