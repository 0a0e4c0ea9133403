// A network compiled at one sample rate into a discrete-time system.
//
// Counts, used by every map below and by the runner:
//   nb  branches: the states, one per capacitor (cs order) and then one per
//       winding of each coupled set (cpls order, winding order within a set);
//       x holds their trapezoidal history currents;
//   np  device ports (ports order); i are the port currents, v the voltages;
//   ni  system inputs: 1 + the largest input index of any source (u);
//   no  outputs (outs order); y are the output voltages.
// The linear part is solved once at compile time, so per sample
//   branch voltages vb = Zbb x + Zbu u + Zbp i
//   port voltages   vp = Zpb x + Zpu u + Zpp i
//   outputs         y  = Zob x + Zou u + Zop i
// and only the device equations remain for the runner.
#pragma once

#include <vector>

#include "dk/aligned.hpp"
#include "dk/mat.hpp"

namespace dk {

struct Sys {
    // Sparse rows of one of the stacked maps, optionally also held dense
    // when that is faster to multiply.
    struct Csr {
        std::vector<int> rowPtr;  // rows + 1 entries
        std::vector<int> col;     // ascending within a row
        std::vector<double> val;
        int ncols = 0;
        bool dense = false;  // apply reads dd
        // Dense copy, only when dense: rows in panels of four, each panel
        // column-major (dd[(panel * ncols + c) * 4 + lane]), the last panel
        // padded with zero rows. Four rows then advance together in one
        // vector operation per column; each row sums in column order, except
        // on the fused path (lanes.hpp), which interleaves several chains.
        // Cache-line aligned, so no four-lane load straddles two lines.
        std::vector<double, Aligned<double>> dd;

        int rows() const { return rowPtr.empty() ? 0 : static_cast<int>(rowPtr.size()) - 1; }
        // y[r] = row r . x for every row (empty rows give 0).
        void apply(const double* x, double* y) const;
        // The same for the first m rows alone, from the sparse entries: a
        // row or two of a wide map cost a pass over whole panels of it
        // otherwise, most of it zeros.
        void applyFirst(const double* x, double* y, int m) const;
        // Sets ncols; goes dense when allowed, wider than 7 columns and at
        // least 30 % filled: four rows a vector operation per column beat
        // the sparse loop's index, load and scalar multiply-add per entry
        // from about a third filled.
        void fin(int ncols, bool allowDense);
    };

    int nn = 0;
    int nb = 0;
    int nport = 0;
    int nin = 0;
    int nout = 0;
    int ncap = 0;  // the first ncap branches are capacitors
    double T = 0;  // sample period, s
    Mat Zbb, Zbu, Zbp;
    Mat Zpb, Zpu, Zpp;
    Mat Zob, Zou, Zop;
    std::vector<double> gc;  // 2C/T per capacitor
    std::vector<Mat> gam;    // (T/2) L^-1 per coupled set
    std::vector<int> cplAt;  // first branch of each coupled set
    Mat ZppT;                // rows are the columns of Zpp, for column updates
    Csr pPred;               // [Zpb Zpu]: port prediction from [x; u]
    Csr pCoup;               // Zpp
    Csr bVolt;               // [Zbb Zbu Zbp]
    Csr yOut;                // [Zob Zou Zop]
    bool ok = false;         // the maps above are filled

    // Modal coordinates of the history recursion x' = F x + G u + H i
    // (F = D Zbb + E from the companion models): x = Tm z with Tm's columns
    // F's eigenvectors, real ones first, then each complex pair as its real
    // and imaginary parts, so that z' = L z + Ti D [Zbu Zbp] [u; i] with L
    // diagonal but for a 2 x 2 rotation per pair. Zbb's dense product then
    // becomes one multiply-add per state; the prediction and output rows go
    // over z. Found by modalize (off the audio thread: it allocates);
    // modal is false wherever the maps were compiled since, or where F is
    // too close to defective for its eigenvectors to carry the state.
    bool modal = false;
    int nReal = 0;               // states [0, nReal) are real modes, the rest pairs
    std::vector<double> Tm, Ti;  // nb x nb, row-major: x = Tm z, z = Ti x
    std::vector<double> lamA;    // per state: its eigenvalue, or its pair's real part
    std::vector<double> lamB;    // per pair's first state: its imaginary part
    // [Zpb Tm, Zpu], and below its rows the first output's [Zob Tm, Zou]:
    // a row the last panel of four pads anyway.
    Csr mPred;
    Csr mNext;  // Ti D [Zbu Zbp], over [u; i]
    // [Zob Tm, Zou, Zop] but for the first output's Zop alone, over [z; u; i].
    Csr mOut;

    // Builds ZppT and the four sparse maps from the nine matrices.
    void finish();
    // Finds the modal coordinates and maps; false (modal false) where it
    // cannot hold the state to rounding.
    bool modalize();
    // The modal coordinates and maps of from, where this system has none and
    // holds from's maps bit for bit (a knob glided here to where from was
    // compiled and modalized). Allocates nothing once prepare has reserved
    // the modal storage; false where it takes nothing.
    bool takeModal(const Sys& from);
};

}  // namespace dk
