// Instruction path of the engine's hot kernels (dense map products,
// factorisations, matrix assembly, port sums), decided once at start-up from
// the processor's features: two lanes with SSE2, the build's baseline; four
// with AVX; four with AVX2 and fused multiply-add where the processor has
// both. The library is built for any x86-64, so the wider paths are compiled
// per function and chosen here.
// The narrow and wide paths do the same multiply and add per element in the
// plain loops' order, so they give the same bits. The fused path rounds once
// per multiply-add and may sum in another order, so it agrees with them to
// rounding only; nothing in the engine depends on the exact bits.
#pragma once

namespace dk::lanes {

enum class Path { Narrow, Wide, Fused };

namespace detail {
extern Path active;
}

inline Path path() { return detail::active; }
inline bool wide() { return detail::active != Path::Narrow; }
inline bool fused() { return detail::active == Path::Fused; }

// Whether the processor also has eight lanes (AVX-512 F and DQ), which some
// kernels of the fused path take (the short port sums, a stereo pair's map
// products and tubes), each lane with the four-lane kernels' operations, so
// that they keep the fused path's bits.
bool eight();

// The widest path this processor runs; the start-up choice.
Path best();
// Forces a path for tests and benchmarks, never past best(); returns the one
// now in effect.
Path setPath(Path p);
// setWide(true) selects the four-lane path without fused multiply-add
// (where the processor has AVX), setWide(false) the two-lane one.
void setWide(bool on);

}  // namespace dk::lanes
