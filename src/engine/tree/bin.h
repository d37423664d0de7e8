// A node of the decision tree over one dyadic cell: what the training points
// in the cell amount to, the class it predicts, the cost of its subtree and,
// when cut, its two halves. Bins are shared between a dictionary entry and
// the parents that take them as children; Npoint counts the holders.
#pragma once

#include <cstdint>
#include <vector>

// A bin lives in a record of its pool: this header, then its NB_C + 1
// weights, then its NB_C + 1 counts. Fields are laid out to leave no padding:
// learning keeps millions of bins.
struct Bin {
  Bin* upper = nullptr;  // half whose position along cut_dir is odd
  Bin* lower = nullptr;  // half whose position along cut_dir is even
  double ctr = -0.0001;
  double volume = 0.0;
  int32_t Npoint = 0;
  int32_t cut_dir = -1;
  int32_t nb_leaves = 1;
  int16_t label = -1;
  int16_t nb_c = 0;  // NB_C when the bin was made: where its arrays end

  // weights()[0]: total weight of the cell's points, [c]: of class c.
  double* weights() { return reinterpret_cast<double*>(this + 1); }
  const double* weights() const { return reinterpret_cast<const double*>(this + 1); }
  // counts()[0]: the cell's points, [c]: those of class c.
  int32_t* counts() { return reinterpret_cast<int32_t*>(weights() + nb_c + 1); }
  const int32_t* counts() const { return reinterpret_cast<const int32_t*>(weights() + nb_c + 1); }

  // Label from the current weights (and volume in MODE 3); unlike
  // construction, it always picks a class.
  void update_label();
  // The cost of this bin as a leaf, stored in ctr.
  void compute_ctr();

  // The class the subtree predicts for a point, -1 when no bin on its path
  // has a label. resolution is scratch of DIM entries.
  int16_t classify(const double* coord, std::vector<uint16_t>& resolution) const;
  // Cuts on the longest path down to a leaf.
  int32_t depth() const;
  // Adds, over the leaves, the misclassified weights, the penalty terms and
  // (MODE 3) the volume of the leaves labelled 1.
  void compute_stats(double* errors, double* penalties, double& volume_total) const;
};
